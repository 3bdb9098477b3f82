import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The card of one file to attach: its type icon, its name above its size ("File not found" when
// the file has gone from the disk), and the remove mark. A click anywhere on the card, or Space /
// Return while it has the keyboard, emits `clicked`: the strip removes the file.
// Usage: ComposeAttachmentWidget { fileName: ...; sizeText: ...; onClicked: ... }
AbstractButton {
    id: card

    property string fileName
    property string sizeText
    property string iconSource
    property string iconLabel
    property bool missing: false

    objectName: "composeAttachmentCard"
    width: 280
    height: 64
    padding: 12
    Accessible.role: Accessible.Button
    Accessible.name: "Remove " + fileName
    ToolTip.visible: hovered || visualFocus
    ToolTip.delay: 500
    ToolTip.text: "Remove"

    background: Rectangle {
        radius: 8
        color: Theme.attachmentCardColor
        FocusRing {
            shown: card.visualFocus
        }
    }

    contentItem: Row {
        spacing: 12

        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            source: card.iconSource
            sourceSize: Qt.size(64, 64)
            fillMode: Image.PreserveAspectFit
            Accessible.role: Accessible.Graphic
            Accessible.name: card.iconLabel
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: card.availableWidth - 32 - 24 - 2 * 12

            Text {
                objectName: "composeAttachmentName"
                width: parent.width
                text: card.fileName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textColor
                font.pixelSize: 14
            }
            Text {
                objectName: "composeAttachmentSize"
                width: parent.width
                text: card.missing ? "File not found" : card.sizeText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.readable(card.missing ? Theme.activeColor : Theme.secondaryTextColor, Theme.attachmentCardColor)
                font.pixelSize: 12
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            horizontalAlignment: Text.AlignHCenter
            text: "\uEB39"
            font.family: "OstrelIcons"
            font.pixelSize: 22
            color: Theme.iconColor
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
