import QtQuick
import Ostrel

// The login screen ("/login"). Stand-in until the sign-in screen is built: the logo on the
// page background.
Rectangle {
    id: page

    color: Theme.backgroundColor

    Column {
        anchors.centerIn: parent
        spacing: 16

        OstrelLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 80
            height: 80
        }
    }
}
