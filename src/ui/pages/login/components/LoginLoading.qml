import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The sign-in's waiting view: the title bar on desktop, the logo and lettering, and a spinner
// filling the rest of the column. Nothing to press but the title bar.
Column {
    id: column

    OstrelBrand {
        anchors.horizontalCenter: parent.horizontalCenter
        logoSize: 48
        topPadding: 40
        bottomPadding: 32
    }

    Item {
        width: column.width
        height: Math.max(0, column.height - y)
        BusyIndicator {
            objectName: "loginSpinner"
            anchors.centerIn: parent
            running: true
            Accessible.name: "Signing in"
        }
    }
}
