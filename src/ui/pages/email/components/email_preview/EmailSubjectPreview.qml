import QtQuick
import Ostrel

// A row's subject line: semi-bold, one line at most 250 wide, "No subject" when there is none.
Text {
    property string subject

    width: Math.min(implicitWidth, 250)
    text: subject === "" ? "No subject" : subject
    font.pixelSize: 14
    font.weight: Font.DemiBold
    color: Theme.textColor
    elide: Text.ElideRight
    maximumLineCount: 1
    textFormat: Text.PlainText
}
