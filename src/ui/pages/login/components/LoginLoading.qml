import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The sign-in's waiting view: the logo and lettering, and a spinner filling the rest of the
// column. With a `message` it says what the program waits for, under the spinner; with
// `cancelable` a "Cancel" button under that gives the wait up (`cancelRequested`).
Column {
    id: column

    property string message: ""
    property bool cancelable: false
    signal cancelRequested()

    OstrelBrand {
        anchors.horizontalCenter: parent.horizontalCenter
        logoSize: 48
        topPadding: 40
        bottomPadding: 32
    }

    Item {
        width: column.width
        height: Math.max(0, column.height - y)

        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 16

            BusyIndicator {
                objectName: "loginSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                running: true
                Accessible.name: column.message.length > 0 ? column.message : "Signing in"
            }

            Text {
                objectName: "loginWaitMessage"
                width: parent.width
                visible: column.message.length > 0
                text: column.message
                color: Theme.textColor
                font.pixelSize: 14
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }

            OstrelOutlinedButton {
                objectName: "loginWaitCancel"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: column.cancelable
                text: "Cancel"
                pressAction: () => column.cancelRequested()
            }
        }
    }
}
