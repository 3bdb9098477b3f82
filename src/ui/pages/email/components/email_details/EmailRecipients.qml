import QtQuick
import Ostrel

// Who a message went to and when it came, under its sender: "To", "Cc" (when it names any) and
// the whole date and time, each selectable, so an address can be copied.
Column {
    id: recipients

    required property EmailDetailsState details

    spacing: 2

    component Line: TextEdit {
        required property string label
        required property string value

        width: recipients.width
        visible: value !== ""
        text: label + value
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        readOnly: true
        selectByMouse: true
        activeFocusOnPress: false
        color: Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor)
        selectionColor: Theme.activeColor
        selectedTextColor: Theme.readable(Theme.buttonTextColor, Theme.activeColor)
        font.pixelSize: 13
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Line {
        objectName: "detailsTo"
        label: "To: "
        value: recipients.details.recipients
    }
    Line {
        objectName: "detailsCc"
        label: "Cc: "
        value: recipients.details.copyRecipients
    }
    Line {
        objectName: "detailsDate"
        label: ""
        value: recipients.details.dateText
    }
}
