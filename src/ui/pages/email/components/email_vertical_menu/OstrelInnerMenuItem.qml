import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// One folder entry of the mailbox menu: its glyph, its caption and, at the right end, the
// folder's unread count (none at 0). Glyph and caption turn `highlightColor` while the entry is
// selected or the pointer is over it.
AbstractButton {
    id: entry

    property string glyph
    property string caption
    property bool isSelected: false
    property int unreadCount: 0
    property color highlightColor
    // The caption and count without the highlight, readable; the highlight stays apart from it.
    readonly property color plainTextColor: Theme.readable(Theme.menuItemColor, Theme.hoverColor)

    readonly property bool isHighlighted: isSelected || pointer.hovered

    objectName: "menuEntry" + caption
    text: caption
    leftPadding: 30
    rightPadding: 16
    // The feedback fill and the focus ring stay clear of the menu's edges.
    leftInset: 8
    rightInset: 8
    topPadding: 6
    bottomPadding: 6
    implicitHeight: 36
    Accessible.role: Accessible.MenuItem
    Accessible.name: unreadCount > 0 ? caption + ", " + unreadCount + " unread" : caption
    Accessible.checkable: true
    Accessible.checked: isSelected

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    HoverHandler {
        id: pointer
        cursorShape: Qt.PointingHandCursor
    }

    // The tap feedback: a light fill while pressed.
    background: Rectangle {
        color: entry.down ? Theme.hoverColor : "transparent"
        radius: 6
        FocusRing {
            shown: entry.visualFocus
        }
    }

    contentItem: Item {
        implicitHeight: Math.max(glyphText.implicitHeight, label.implicitHeight)

        Text {
            id: glyphText
            objectName: "menuEntryGlyph"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: entry.glyph
            font.family: "OstrelIcons"
            font.pixelSize: 20
            color: entry.isHighlighted ? entry.highlightColor : Theme.iconColor
        }

        Text {
            id: label
            objectName: "menuEntryLabel"
            anchors.left: glyphText.right
            anchors.leftMargin: 14
            anchors.right: count.visible ? count.left : parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: entry.caption
            elide: Text.ElideRight
            font.pixelSize: 14
            color: entry.isHighlighted ? Theme.readableApart(entry.highlightColor, Theme.hoverColor, entry.plainTextColor) : entry.plainTextColor
        }

        Text {
            id: count
            objectName: "menuEntryCount"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.unreadCount > 0
            text: entry.unreadCount
            font.pixelSize: 12
            font.bold: true
            color: entry.isHighlighted ? Theme.readableApart(entry.highlightColor, Theme.hoverColor, entry.plainTextColor) : entry.plainTextColor
        }
    }
}
