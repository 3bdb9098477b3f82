import QtQuick
import Ostrel

// The text of a row, left-aligned: the title (sender and time), the subject, the preview of the
// body, and the shown tags when the message has any tag at all.
Column {
    id: details

    property string receivedFrom
    property string timeText
    property string subject
    property string emailPreview
    // All the message's tags, and those of them a row shows.
    property var tags: []
    property var shownTags: []
    // The subject line as shown ("No subject" for none).
    readonly property string subjectText: subjectLine.text

    spacing: 8

    EmailTitle {
        width: details.width
        sender: details.receivedFrom
        time: details.timeText
    }

    EmailSubjectPreview {
        id: subjectLine
        objectName: "emailSubject"
        subject: details.subject
    }

    EmailBodyPreview {
        objectName: "emailBody"
        preview: details.emailPreview
    }

    EmailTags {
        objectName: "emailTags"
        width: details.width
        visible: details.tags.length > 0
        tags: details.shownTags
    }
}
