import QtQuick
import Ostrel

// The phone's folder tabs above the page. Stand-in until the navigation bars are built: the
// tab row's place, then `child`, the page, under it.
Item {
    id: tabs

    property Component child

    Rectangle {
        id: tabRow
        width: parent.width
        height: 48
        color: Theme.backgroundColor
    }

    Loader {
        objectName: "inboxTabContent"
        anchors.top: tabRow.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        sourceComponent: tabs.child
    }
}
