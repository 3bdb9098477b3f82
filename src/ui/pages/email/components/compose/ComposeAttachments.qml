pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The files to attach to the message being written: their count ("2 Attachments") above a
// horizontal strip of cards in list order, with a scroll bar; a card's click removes its file.
// Follows the mail service's list by itself. Usage: ComposeAttachments { width: parent.width;
// visible: count > 0 }
Column {
    id: strip

    readonly property int count: stripState.count

    objectName: "composeAttachments"
    spacing: 8

    ComposeAttachmentsState {
        id: stripState
    }

    Text {
        objectName: "composeAttachmentsCount"
        width: parent.width
        text: stripState.countText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor)
        font.pixelSize: 14
    }

    ListView {
        id: cards

        objectName: "composeAttachmentCards"
        width: parent.width
        height: 64 + 12
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: stripState.model
        ScrollBar.horizontal: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        delegate: ComposeAttachmentWidget {
            required property int index
            required fileName
            required sizeText
            required iconSource
            required iconLabel
            required missing

            onClicked: stripState.remove(index)
            onActiveFocusChanged: {
                if (activeFocus)
                    ListView.view.positionViewAtIndex(index, ListView.Contain);
            }
        }
    }
}
