import QtQuick
import QtQuick.Shapes
import Ostrel

// A drop target for files over an editing area: while files are dragged over it, a dashed panel
// says "Drop file here"; dropped files join the files to attach (the mail service's checks
// decide, and say why in a notice when they refuse). Drags of anything but files pass through,
// so text can still be dropped into the editor below. Otherwise invisible; it takes no clicks.
// Usage: DropZone { anchors.fill: editor }
Item {
    id: zone

    readonly property bool isDragging: zoneState.isDragging

    objectName: "dropZone"

    DropZoneState {
        id: zoneState
    }

    DropArea {
        objectName: "dropZoneArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: drag => {
            drag.accept(Qt.CopyAction);
            zoneState.dragEntered();
        }
        onExited: zoneState.dragLeft()
        onDropped: drop => {
            drop.accept(Qt.CopyAction);
            zoneState.drop(drop.urls);
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: zone.isDragging
        color: Theme.surfaceColor
        opacity: 0.9
    }

    Item {
        id: panel

        objectName: "dropZonePanel"
        anchors.centerIn: parent
        width: Math.min(parent.width - 16, 320)
        height: Math.min(parent.height - 16, 180)
        visible: zone.isDragging

        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: Theme.dividerColor
                strokeWidth: 2
                strokeStyle: ShapePath.DashLine
                dashPattern: [4, 3]
                fillColor: "transparent"
                startX: 12
                startY: 1
                PathLine { x: panel.width - 12; y: 1 }
                PathArc { x: panel.width - 1; y: 12; radiusX: 11; radiusY: 11 }
                PathLine { x: panel.width - 1; y: panel.height - 12 }
                PathArc { x: panel.width - 12; y: panel.height - 1; radiusX: 11; radiusY: 11 }
                PathLine { x: 12; y: panel.height - 1 }
                PathArc { x: 1; y: panel.height - 12; radiusX: 11; radiusY: 11 }
                PathLine { x: 1; y: 12 }
                PathArc { x: 12; y: 1; radiusX: 11; radiusY: 11 }
            }
        }

        Column {
            anchors.centerIn: parent
            spacing: 8

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "\uE91D"
                font.family: "OstrelIcons"
                font.pixelSize: 56
                color: Theme.iconColor
            }
            Text {
                objectName: "dropZoneText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Drop file here"
                color: Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor)
                font.pixelSize: 16
            }
        }
    }
}
