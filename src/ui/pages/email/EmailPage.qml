import QtQuick
import Ostrel

// The mailbox screen ("/emails"). It owns no mail state: it shows the mail service's, in the
// arrangement its state decides at each build (wide: rail, menu, list and pane; narrow: the list
// alone).
Item {
    id: page

    // Something on the page (a row of the mail list) holds a sideways drag of its own: the
    // folder tabs around the narrow page leave it alone.
    readonly property bool holdsHorizontalDrag: arrangement.item ? arrangement.item.holdsHorizontalDrag === true : false

    EmailPageState {
        id: pageState
        screenWidth: page.Window.width
    }

    Loader {
        id: arrangement
        objectName: "emailArrangement"
        anchors.fill: parent
        // Reloaded only when the arrangement changes: a build keeps what the columns hold.
        sourceComponent: pageState.isWide ? wide : narrow
    }

    Component {
        id: wide
        DesktopEmailPage {
            hasMail: pageState.hasMail
        }
    }

    Component {
        id: narrow
        MobileEmailPage {}
    }
}
