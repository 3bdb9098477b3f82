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
    // The subject and preview with a search's words marked, empty for none.
    property string markedSubject
    property string markedPreview
    // All the message's tags, and those of them a row shows.
    property var tags: []
    property var shownTags: []
    // The subject line as shown ("No subject" for none).
    readonly property string subjectText: details.subject === "" ? "No subject" : details.subject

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
        marked: details.markedSubject
    }

    EmailBodyPreview {
        objectName: "emailBody"
        preview: details.emailPreview
        marked: details.markedPreview
    }

    EmailTags {
        objectName: "emailTags"
        width: details.width
        visible: details.tags.length > 0
        tags: details.shownTags
    }
}
