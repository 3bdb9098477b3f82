import QtQuick
import Ostrel

// The mailbox screen ("/emails"). It owns no mail state: it shows the mail service's, in the
// arrangement its state decides at each build (wide: rail, menu, list and pane; narrow: the list
// alone).
Item {
    id: page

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
