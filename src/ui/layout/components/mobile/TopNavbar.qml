import QtQuick
import Ostrel

// The phone top bar: on desktop the window title bar, then the logo, the search box and the
// user's avatar in one row.
Rectangle {
    id: topBar

    property bool showTitleBar: false
    property string route: RouteService.currentRoute

    implicitHeight: column.implicitHeight
    color: Theme.backgroundColor

    Column {
        id: column
        width: parent.width

        Loader {
            objectName: "topBarTitleBar"
            width: parent.width
            height: item ? (item as Item).implicitHeight : 0
            active: topBar.showTitleBar
            sourceComponent: WindowTitleBar {
                route: topBar.route
            }
        }

        Item {
            width: parent.width
            height: avatarBox.height + 30

            OstrelLogo {
                id: logo
                anchors.left: parent.left
                anchors.leftMargin: 15
                anchors.verticalCenter: parent.verticalCenter
            }

            Search {
                objectName: "topBarSearch"
                anchors.left: logo.right
                anchors.right: avatarBox.left
                anchors.leftMargin: 15
                anchors.rightMargin: 15
                anchors.verticalCenter: parent.verticalCenter
            }

            Item {
                id: avatarBox
                width: 55
                height: 55
                anchors.right: parent.right
                anchors.rightMargin: 15
                anchors.verticalCenter: parent.verticalCenter

                AvatarWidget {
                    anchors.centerIn: parent
                }
            }
        }
    }
}
