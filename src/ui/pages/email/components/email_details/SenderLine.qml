import QtQuick
import Ostrel

// One line of the sender above a message (its name or its address): read-only, selectable with
// the mouse so it can be copied, cut at the header's width.
TextEdit {
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    activeFocusOnPress: false
    color: Theme.textColor
    selectionColor: Theme.activeColor
    selectedTextColor: Theme.readable(Theme.buttonTextColor, Theme.activeColor)
    clip: true
    Accessible.role: Accessible.StaticText
}
