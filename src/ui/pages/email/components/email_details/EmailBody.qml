import QtQuick
import Ostrel

// The message's text with its links (blue, underlined); a click on a link opens it in the
// browser. The text is built escaped: nothing of the message is read as markup.
Text {
    id: body

    required property EmailDetailsState details

    objectName: "detailsBody"
    text: details.bodyText
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    color: Theme.textColor
    font.pixelSize: 14
    lineHeight: 1.2
    onLinkActivated: (link) => body.details.openLink(link)

    HoverHandler {
        cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
