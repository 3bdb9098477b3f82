import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// An icon button: a glyph of "OstrelIcons" at `size`, then `text` when there is one, in the
// active colour while hovered and the icon colour otherwise.
AbstractButton {
    id: button

    property string glyph
    property real size: 25
    property real glyphRotation: 0
    property real glyphOffsetY: 0
    property int cursorShape: Qt.OpenHandCursor

    hoverEnabled: true
    padding: 2
    Accessible.role: Accessible.Button

    readonly property color contentColor: button.hovered ? Theme.activeColor : Theme.iconColor

    background: Item {
        FocusRing {
            shown: button.visualFocus
        }
    }

    contentItem: Row {
        spacing: 6
        Text {
            objectName: "glyph"
            anchors.verticalCenter: parent.verticalCenter
            text: button.glyph
            font.family: "OstrelIcons"
            font.pixelSize: button.size
            color: button.contentColor
            rotation: button.glyphRotation
            transform: Translate {
                y: button.glyphOffsetY
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.text !== ""
            text: button.text
            color: button.contentColor
        }
    }

    HoverHandler {
        cursorShape: button.cursorShape
    }
}
