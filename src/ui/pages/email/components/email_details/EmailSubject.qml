import QtQuick
import Ostrel

// The subject of the wide details, selectable.
TextEdit {
    required property EmailDetailsState details

    objectName: "detailsSubject"
    Accessible.role: Accessible.Heading
    Accessible.name: "Subject: " + text
    text: details.subject
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    activeFocusOnPress: false
    wrapMode: TextEdit.Wrap
    color: Theme.textColor
    selectionColor: Theme.activeColor
    selectedTextColor: Theme.readable(Theme.buttonTextColor, Theme.activeColor)
    font.pixelSize: 20
    font.bold: true
}
