import QtQuick
import Ostrel

// The mailbox screen ("/emails"). It owns no mail state: it shows the mail service's. The
// arrangement (wide: rail, menu, list and pane; narrow: the list alone) and whether the mailbox
// has mail are decided at each build: when the mail service raises `update` and when the window
// changes size. A change of the list alone does not rebuild the page.
Item {
    id: page

    property bool wideAtBuild: false
    property bool hasMailAtBuild: false
    property int buildCount: 0

    EmailPageState {
        id: pageState
    }

    function rebuild() {
        pageState.build();
        wideAtBuild = !IsLaptop.down(Window.width);
        hasMailAtBuild = EmailService.emails.count > 0;
        ++buildCount;
    }

    Component.onCompleted: rebuild()

    Connections {
        target: EmailService
        function onUpdate() {
            page.rebuild();
        }
    }

    Connections {
        target: page.Window.window
        function onWidthChanged() {
            page.rebuild();
        }
    }

    Loader {
        id: arrangement
        objectName: "emailArrangement"
        anchors.fill: parent
        // Reloaded only when the arrangement changes: a rebuild keeps what the columns hold.
        sourceComponent: page.wideAtBuild ? wide : narrow
    }

    Component {
        id: wide
        DesktopEmailPage {
            hasMail: page.hasMailAtBuild
        }
    }

    Component {
        id: narrow
        MobileEmailPage {}
    }
}
