import QtQuick
import Ostrel

// The login screen ("/login"). Stand-in until the sign-in screen is built: on desktop the
// window's title bar (this route's frame has none below 1024), then the logo on the page
// background.
Rectangle {
    id: page

    color: Theme.backgroundColor

    Loader {
        id: titleBar
        width: parent.width
        height: item ? (item as Item).implicitHeight : 0
        active: PlatformInfo.isDesktop
        sourceComponent: WindowTitleBar {}
    }

    OstrelLogo {
        anchors.centerIn: parent
        width: 80
        height: 80
    }
}
