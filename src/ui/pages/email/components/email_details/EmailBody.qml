pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The message's text with its links (blue, underlined), scrolling, with whatever comes above it
// (reply link, subject) as the list's `header`. The text is a list of blocks, each laid out when
// it comes into sight (EmailBodyBlocks), so a body of megabytes opens as fast as a short one.
// A click on a link asks to open it (`linkActivated`). The mouse selects within a block; Ctrl+A
// in a block selects the whole body and Ctrl+C then copies all of it. A new message opens at its
// top.
ListView {
    id: body

    required property EmailBodyBlocks blocks
    // Room left and right of the text.
    property real sideMargin: 0

    signal linkActivated(string link)

    objectName: "detailsBody"
    clip: true
    model: blocks
    boundsBehavior: Flickable.StopAtBounds
    // No block made ahead of sight: a block made is laid out and drawn (its glyphs' vertices
    // kept) even out of sight, and a block of a few lines is made within a frame as it scrolls in.
    cacheBuffer: 0
    // Nor kept out of sight as the list's current item (the first, unless told otherwise).
    currentIndex: -1
    ScrollBar.vertical: ScrollBar {}
    Accessible.role: Accessible.Document
    Accessible.name: "Message text"

    Binding {
        target: body.blocks
        property: "linkColor"
        value: Theme.linkColor
    }

    Connections {
        target: body.blocks
        function onReplaced() {
            body.positionViewAtBeginning();
        }
    }

    delegate: TextEdit {
        id: block

        required property string richText
        required property string plainText
        required property bool gapAfter

        objectName: "bodyBlock"
        // Read as text, not as a field to type in: each block in sight is a paragraph of the
        // message for a screen reader.
        Accessible.role: Accessible.StaticText
        Accessible.name: plainText
        x: body.sideMargin
        width: body.width - 2 * body.sideMargin
        text: richText
        textFormat: TextEdit.RichText
        readOnly: true
        selectByMouse: true
        persistentSelection: true
        wrapMode: TextEdit.Wrap
        color: Theme.textColor
        selectionColor: Theme.activeColor
        selectedTextColor: Theme.readable(Theme.buttonTextColor, Theme.activeColor)
        font.pixelSize: 14
        // A blank line, where the text was cut at one.
        bottomPadding: gapAfter ? font.pixelSize * 1.2 : 0
        onLinkActivated: (link) => body.linkActivated(link)

        function showSelection() {
            if (body.blocks.allSelected)
                selectAll();
            else if (!activeFocus)
                deselect();
        }

        Component.onCompleted: showSelection()
        onActiveFocusChanged: showSelection()
        // A click or a drag in a block ends the whole body's selection.
        onSelectedTextChanged: {
            if (body.blocks.allSelected && activeFocus && (selectionStart !== 0 || selectionEnd !== length))
                body.blocks.allSelected = false;
        }

        Connections {
            target: body.blocks
            function onAllSelectedChanged() {
                block.showSelection();
            }
        }

        Keys.onPressed: (event) => {
            if (event.matches(StandardKey.SelectAll)) {
                body.blocks.allSelected = true;
                event.accepted = true;
            } else if (event.matches(StandardKey.Copy) && body.blocks.allSelected) {
                body.blocks.copyAll();
                event.accepted = true;
            }
        }
    }
}
