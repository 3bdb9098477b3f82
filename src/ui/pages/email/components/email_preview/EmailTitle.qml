import QtQuick
import Ostrel

// The first line of a row: the sender (glyph and text) on the first three quarters of the width,
// the time of day on the last quarter; both cut with an ellipsis.
Item {
    id: title

    property string sender
    property string time

    implicitHeight: Math.max(senderText.implicitHeight, timeText.implicitHeight)

    Row {
        id: senderLine
        anchors.left: parent.left
        width: title.width * 3 / 4
        spacing: 6

        Text {
            id: senderGlyph
            anchors.verticalCenter: parent.verticalCenter
            text: "\uEB17"
            font.family: "OstrelIcons"
            font.pixelSize: 16
            color: Theme.iconColor
        }

        Text {
            id: senderText
            objectName: "emailSender"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, senderLine.width - senderGlyph.width - senderLine.spacing)
            text: title.sender
            font.pixelSize: 14
            color: Theme.readable(Theme.headingTextColor, Theme.hoverColor)
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }

    Text {
        id: timeText
        objectName: "emailTime"
        anchors.right: parent.right
        anchors.verticalCenter: senderLine.verticalCenter
        width: title.width / 4
        text: title.time
        font.pixelSize: 12
        color: Theme.readable(Theme.secondaryTextColor, Theme.hoverColor)
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
