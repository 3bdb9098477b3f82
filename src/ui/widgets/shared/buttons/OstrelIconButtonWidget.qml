import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// An icon button: a glyph of "OstrelIcons" at `size`, then `text` when there is one, in the
// active colour while hovered and the icon colour otherwise. An icon-only button needs an
// `Accessible.name` from its user ("Log out", "Close", ...).
AbstractButton {
    id: button

    property string glyph
    property real size: 25
    property real glyphRotation: 0
    property real glyphOffsetY: 0
    property int cursorShape: Qt.OpenHandCursor
    property bool isHovered: false

    // Flips on every enter and every leave of the pointer, which come in pairs.
    function toggleHover() {
        isHovered = !isHovered;
    }

    padding: 2
    Accessible.role: Accessible.Button
    Accessible.name: text

    readonly property color contentColor: button.isHovered ? Theme.activeColor : Theme.iconColor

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
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.text !== ""
            text: button.text
            color: button.isHovered ? Theme.readableApart(Theme.activeColor, Theme.hoverColor, Theme.readable(Theme.iconColor, Theme.hoverColor))
                                     : Theme.readable(Theme.iconColor, Theme.hoverColor)
        }
    }

    HoverHandler {
        cursorShape: button.cursorShape
        onHoveredChanged: button.toggleHover()
    }
}
