import QtQuick
import Ostrel

// A row's preview of the body: one line at most 250 wide, "No email body" when there is none;
// the words of a search marked (`marked`, styled text made from the preview by the list).
Text {
    property string preview
    property string marked

    width: Math.min(implicitWidth, 250)
    text: marked !== "" ? marked : preview === "" ? "No email body" : preview
    font.pixelSize: 13
    color: Theme.readable(Theme.secondaryTextColor, Theme.hoverColor)
    elide: Text.ElideRight
    maximumLineCount: 1
    textFormat: marked !== "" ? Text.StyledText : Text.PlainText
}
