pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The phone's folder tabs above the page: a scrollable tab bar and, under it, contents that can
// be swiped. The Inbox tab holds `child`, the page; the other folders have no content here and
// show their name. The selected tab's colours follow taps only (`index`); the indicator follows
// the contents, so a swipe moves it and leaves the colours.
Item {
    id: tabs

    property Component child
    // The tapped tab.
    property int index: 0
    readonly property int currentContent: contents.currentIndex

    // One tab: its label, glyph, position and icon size.
    readonly property var menuItems: [
        { label: "Inbox", icon: "\uEAFA", index: 0, size: 30 },
        { label: "Pinned", icon: "\uEAFE", index: 1, size: 30 },
        { label: "Sent", icon: "\uEAFF", index: 2, size: 30 },
        { label: "Draft", icon: "\uE8FC", index: 3, size: 30 },
        { label: "Deleted", icon: "\uEB39", index: 4, size: 30 }
    ]

    TabBar {
        id: tabBar
        objectName: "inboxTabBar"
        width: parent.width
        currentIndex: contents.currentIndex
        background: Rectangle {
            color: Theme.backgroundColor
        }

        Repeater {
            model: tabs.menuItems

            // renderMenuItem
            delegate: TabButton {
                id: tab

                required property var modelData
                readonly property bool selected: tabs.index === modelData.index

                objectName: "inboxTab" + modelData.label
                width: implicitWidth
                text: modelData.label
                padding: 10
                Accessible.name: text

                // A tap, Space, Return or Enter checks the tab, which moves the bar itself.
                onClicked: tabs.index = modelData.index

                background: Item {
                    FocusRing {
                        shown: tab.visualFocus
                    }
                }

                contentItem: Item {
                    implicitWidth: row.implicitWidth
                    implicitHeight: row.implicitHeight + 6

                    Row {
                        id: row
                        spacing: 6
                        Text {
                            objectName: "tabIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            text: tab.modelData.icon
                            font.family: "OstrelIcons"
                            font.pixelSize: tab.modelData.size
                            color: tab.selected ? Theme.activeColor : Theme.iconColor
                        }
                        Text {
                            objectName: "tabLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: tab.text
                            font.pixelSize: 14
                            color: tab.selected ? Theme.readableApart(Theme.menuItemSelectedColor, Theme.backgroundColor, Theme.readable(Theme.menuItemColor, Theme.backgroundColor))
                                                 : Theme.readable(Theme.menuItemColor, Theme.backgroundColor)
                        }
                    }

                    // The indicator, as wide as the tab's content.
                    Rectangle {
                        objectName: "tabIndicator"
                        anchors.bottom: parent.bottom
                        width: row.width
                        height: 2
                        color: Theme.indicatorColor
                        visible: tab.TabBar.index === tabBar.currentIndex
                    }
                }
            }
        }
    }

    SwipeView {
        id: contents
        objectName: "inboxTabContents"
        anchors.top: tabBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        currentIndex: tabBar.currentIndex
        clip: true
        // A sideways drag that starts on something of the page that swipes itself (a row of the
        // mail list) is that thing's, not a change of folder.
        interactive: !(inboxContent.item && inboxContent.item.holdsHorizontalDrag === true)

        Loader {
            id: inboxContent
            objectName: "inboxTabContent"
            sourceComponent: tabs.child
        }

        Repeater {
            model: tabs.menuItems.slice(1)

            Item {
                id: folder
                required property var modelData
                objectName: "inboxTabPage" + modelData.label

                Text {
                    anchors.centerIn: parent
                    text: folder.modelData.label
                    color: Theme.textColor
                }
            }
        }
    }
}
