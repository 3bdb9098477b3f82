import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// One attachment: its file-type icon, the name above the size, and the download mark. A click,
// or Space / Return while it has the keyboard, saves the file; a spinner shows while it is being
// saved.
AbstractButton {
    id: card

    // The card's row, for the pane's Ctrl+S on the card that has the keyboard.
    property int cardIndex: -1
    property string fileName
    property string sizeLabel
    property string fileIcon
    property string fileIconName
    property bool downloading: false

    objectName: "attachmentCard"
    width: 280
    height: 64
    padding: 12
    Accessible.role: Accessible.Button
    Accessible.name: "Download " + fileName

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
            source: card.fileIcon
            sourceSize: Qt.size(64, 64)
            fillMode: Image.PreserveAspectFit
            Accessible.role: Accessible.Graphic
            Accessible.name: card.fileIconName
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: card.availableWidth - 32 - 24 - 2 * 12

            Text {
                objectName: "attachmentName"
                width: parent.width
                text: card.fileName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textColor
                font.pixelSize: 14
            }
            Text {
                objectName: "attachmentSize"
                width: parent.width
                text: card.sizeLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.readable(Theme.secondaryTextColor, Theme.attachmentCardColor)
                font.pixelSize: 12
            }
        }

        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24

            Text {
                anchors.centerIn: parent
                visible: !card.downloading
                text: "\uE9B4"
                font.family: "OstrelIcons"
                font.pixelSize: 22
                color: Theme.iconColor
            }
            BusyIndicator {
                objectName: "attachmentSpinner"
                anchors.fill: parent
                padding: 0
                visible: card.downloading
                running: card.downloading
                palette.dark: Theme.indicatorColor
            }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
