import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The attachments of the selected message under its text: a line, the count and "Download All",
// then the cards in a row that scrolls sideways.
Column {
    id: strip

    required property EmailAttachmentsState attachments

    objectName: "attachmentsStrip"
    spacing: 8
    bottomPadding: 10

    OstrelSeparationLine {}

    Item {
        width: strip.width
        height: Math.max(countLabel.implicitHeight, downloadAll.implicitHeight)

        Text {
            id: countLabel
            objectName: "attachmentCount"
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width / 2 - 20
            text: strip.attachments.countText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor)
            font.pixelSize: 14
        }

        DownloadAllText {
            id: downloadAll
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            busy: strip.attachments.downloadingAll
            onClicked: strip.attachments.downloadAll()
        }
    }

    ListView {
        id: cards
        objectName: "attachmentCards"
        width: strip.width
        height: 64 + 14
        leftMargin: 20
        rightMargin: 20
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: strip.attachments.model
        ScrollBar.horizontal: ScrollBar {
            policy: cards.contentWidth > cards.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        delegate: AttachmentWidget {
            required property int index
            required property string filename
            required property string sizeText
            required property string iconSource
            required property string iconLabel
            required property bool busy

            cardIndex: index
            fileName: filename
            sizeLabel: sizeText
            fileIcon: iconSource
            fileIconName: iconLabel
            downloading: busy
            onClicked: strip.attachments.download(index)
        }
    }
}
