import QtQuick
import Ostrel

// A row's preview of the body: one line at most 250 wide, "No email body" when there is none.
Text {
    property string preview

    width: Math.min(implicitWidth, 250)
    text: preview === "" ? "No email body" : preview
    font.pixelSize: 13
    color: Theme.secondaryTextColor
    elide: Text.ElideRight
    maximumLineCount: 1
    textFormat: Text.PlainText
}
