pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The navigation rail of the wide layout: the logo, the product areas (only Email is
// available), and at the foot the log-out and theme buttons.
Rectangle {
    id: rail

    readonly property NavRailExampleState railState: navState

    implicitWidth: 90
    color: Theme.backgroundColor

    NavRailExampleState {
        id: navState
    }

    Column {
        anchors.top: parent.top
        anchors.topMargin: 20
        width: parent.width
        spacing: 12

        OstrelLogo {
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Item {
            width: 1
            height: 8
        }

        Repeater {
            model: navState.destinations

            delegate: AbstractButton {
                id: destination

                required property var modelData
                required property int index
                readonly property bool selected: navState.selectedIndex === index

                objectName: "railDestination" + modelData.label
                anchors.horizontalCenter: parent.horizontalCenter
                width: 72
                padding: 6
                text: modelData.label
                enabled: !modelData.disabled
                // Unavailable areas are drawn faded.
                opacity: enabled ? 1 : 0.45
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                Accessible.selected: selected

                onClicked: navState.changeDestination(index)

                background: Item {
                    FocusRing {
                        shown: destination.visualFocus
                    }
                }

                contentItem: Column {
                    spacing: 4
                    Text {
                        objectName: "railGlyph"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: destination.modelData.glyph
                        font.family: "OstrelIcons"
                        font.pixelSize: 24
                        color: Theme.navigationItemColor
                    }
                    Text {
                        objectName: "railLabel"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: destination.text
                        font.pixelSize: 12
                        color: destination.selected ? Theme.readableApart(Theme.menuItemSelectedColor, Theme.backgroundColor, Theme.navigationItemColor)
                                                     : Theme.navigationItemColor
                    }
                }

                HoverHandler {
                    enabled: destination.enabled
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }

    Column {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 14

        OstrelIconButtonWidget {
            objectName: "logoutButton"
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "\uE9DF"
            Accessible.name: "Log out"
            onClicked: navState.handleLogout()
        }
        OstrelIconButtonWidget {
            objectName: "themeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "\uEB12"
            Accessible.name: "Switch theme"
            onClicked: rail.AppState.root?.changeTheme()
        }
        OstrelIconButtonWidget {
            objectName: "themeButtonAlternate"
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "\uEA2C"
            Accessible.name: "Switch theme"
            onClicked: rail.AppState.root?.changeTheme()
        }
    }
}
