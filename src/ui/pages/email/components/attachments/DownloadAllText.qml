import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// "Download All": blue text, the active colour under the pointer; a small spinner beside it
// while the archive is being saved.
AbstractButton {
    id: control

    property bool busy: false
    property bool isHovered: false

    objectName: "downloadAllText"
    text: "Download All"
    padding: 2
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Item {
        FocusRing {
            shown: control.visualFocus
        }
    }

    contentItem: Row {
        spacing: 6
        BusyIndicator {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            padding: 0
            visible: control.busy
            running: control.busy
            palette.dark: Theme.indicatorColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            elide: Text.ElideRight
            color: Theme.readable(control.isHovered ? Theme.activeColor : Theme.linkColor, Theme.surfaceColor)
            font.pixelSize: 14
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: control.isHovered = hovered
    }
}
