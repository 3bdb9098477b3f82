pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The phone's bottom bar: the four product areas. Only Email leads anywhere (the mailbox);
// the others only move the highlight. A new bar starts on Email.
Rectangle {
    id: bar

    property int selectedIndex: 0

    // generateItems: the items in order, each built by createBottomNavBarItem below.
    readonly property var items: [
        { glyph: "\uEAFA", label: "Email" },
        { glyph: "\uE88D", label: "Calendar" },
        { glyph: "\uEB1A", label: "Tasks" },
        { glyph: "\uEA03", label: "Chat" }
    ]

    function handleItemTapped(position: int) {
        selectedIndex = position;
        if (position === 0 && RouteService.currentRoute !== "/emails")
            RouteService.navigate("/emails");
    }

    implicitHeight: 64
    color: Theme.backgroundColor

    Row {
        anchors.fill: parent

        Repeater {
            model: bar.items

            // createBottomNavBarItem
            delegate: AbstractButton {
                id: item

                required property var modelData
                required property int index
                readonly property bool selected: bar.selectedIndex === index
                readonly property color contentColor: selected ? Theme.bottomBarSelectedColor : Theme.bottomBarLabelColor

                objectName: "bottomNavItem" + modelData.label
                width: bar.width / bar.items.length
                height: bar.height
                text: modelData.label
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                Accessible.selected: selected

                onClicked: bar.handleItemTapped(index)

                background: Item {
                    FocusRing {
                        anchors.margins: 3
                        shown: item.visualFocus
                    }
                }

                contentItem: Item {
                    Column {
                        anchors.centerIn: parent
                        spacing: 4
                        Text {
                            objectName: "bottomNavIcon"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: item.modelData.glyph
                            font.family: "OstrelIcons"
                            font.pixelSize: 24
                            color: item.contentColor
                        }
                        Text {
                            objectName: "bottomNavLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: item.text
                            font.pixelSize: 12
                            color: item.selected ? Theme.readableApart(Theme.bottomBarSelectedColor, Theme.backgroundColor, Theme.readable(Theme.bottomBarLabelColor, Theme.backgroundColor))
                                                  : Theme.readable(Theme.bottomBarLabelColor, Theme.backgroundColor)
                        }
                    }
                }

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}
