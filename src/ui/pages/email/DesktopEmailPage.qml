import QtQuick
import Ostrel

// The wide mailbox: the rail, then the mailbox menu, the list and one pane that shows the
// selected message or the compose form. Without mail (as of the page's last build) the menu's
// column offers the account import and the list and pane columns stay empty, unless a compose
// form is open.
Row {
    id: row

    // Whether the mailbox held mail when the page was last built.
    property bool hasMail: false

    Shortcut {
        sequence: StandardKey.New
        enabled: row.hasMail
        onActivated: EmailService.setIsComposeSelected(true)
    }

    LeftNavBar {
        objectName: "navRailColumn"
        width: 90
        height: row.height
    }

    Rectangle {
        objectName: "menuColumn"
        width: 220
        height: row.height
        color: Theme.surfaceColor
        Loader {
            anchors.fill: parent
            sourceComponent: row.hasMail ? mailboxMenu : importButton
        }
    }

    Loader {
        id: listColumn
        objectName: "listColumn"
        height: row.height
        // The list sets its own width; without mail the space is shared with the pane.
        width: row.hasMail ? (item ? (item as Item).implicitWidth : 380) : (row.width - 310) / 2
        sourceComponent: row.hasMail ? emailList : null
    }

    Loader {
        objectName: "paneColumn"
        width: Math.max(0, row.width - 310 - listColumn.width)
        height: row.height
        // A form opened without mail (a "mailto:" link to a mailbox still empty) shows too.
        sourceComponent: EmailService.isComposeSelected ? compose : row.hasMail ? details : null
    }

    Component {
        id: importButton
        ImportEmailButton {}
    }

    Component {
        id: mailboxMenu
        DesktopEmailMainMenu {
            objectName: "mailboxMenu"
        }
    }

    Component {
        id: emailList
        EmailList {
            objectName: "emailList"
        }
    }

    Component {
        id: compose
        DraftForm {
            objectName: "composePane"
        }
    }

    Component {
        id: details
        DesktopEmailDetails {
            objectName: "detailsPane"
        }
    }
}
