import QtQuick
import Ostrel

// The link to the message this one answers, when the message holds it whole: a click opens it.
Text {
    id: replyLink

    required property EmailDetailsState details

    objectName: "replyLink"
    visible: text !== ""
    text: details.replyLinkText
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Theme.linkColor
    font.pixelSize: 14
    Accessible.role: Accessible.Link
    Accessible.name: text

    TapHandler {
        onTapped: replyLink.details.openReply()
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
