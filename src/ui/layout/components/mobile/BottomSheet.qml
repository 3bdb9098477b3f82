import QtQuick
import QtQuick.Controls
import Ostrel

// A sheet that rises from the bottom edge over the page: 90% of the window's height, top
// corners rounded with radius 20, square at the bottom. `content` fills it.
Drawer {
    id: sheet

    property Component content
    readonly property int cornerRadius: 20

    edge: Qt.BottomEdge
    width: parent ? parent.width : 0
    height: Math.round((parent ? parent.height : 0) * 0.9)
    parent: Overlay.overlay
    modal: true
    background: Item {}
    Overlay.modal: Rectangle {
        color: "#8A000000"
    }

    contentItem: Item {
        clip: true

        // Taller than the sheet by one radius, so only its top corners are rounded.
        Rectangle {
            width: parent.width
            height: parent.height + sheet.cornerRadius
            radius: sheet.cornerRadius
            color: Theme.backgroundColor
        }

        // The content starts below the curve of the corners, so nothing is drawn outside them.
        Loader {
            objectName: "sheetContent"
            anchors.fill: parent
            anchors.topMargin: sheet.cornerRadius
            active: sheet.opened || sheet.visible
            sourceComponent: sheet.content
        }
    }
}
