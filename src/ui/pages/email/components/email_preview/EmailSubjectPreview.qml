import QtQuick
import Ostrel

// A row's subject line: semi-bold, one line at most 250 wide, "No subject" when there is none;
// the words of a search marked (`marked`, styled text made from the subject by the list).
Text {
    property string subject
    property string marked

    width: Math.min(implicitWidth, 250)
    text: marked !== "" ? marked : subject === "" ? "No subject" : subject
    font.pixelSize: 14
    font.weight: Font.DemiBold
    color: Theme.textColor
    elide: Text.ElideRight
    maximumLineCount: 1
    textFormat: marked !== "" ? Text.StyledText : Text.PlainText
}
