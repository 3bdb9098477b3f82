pragma ComponentBehavior: Bound
import QtQuick
import Ostrel

// The tags a row shows ("UNREAD", "REPLY"), as stored, side by side on a line that scrolls
// sideways when it is too long.
Flickable {
    id: line

    property var tags: []

    implicitHeight: tagRow.implicitHeight
    contentWidth: tagRow.implicitWidth
    contentHeight: tagRow.implicitHeight
    flickableDirection: Flickable.HorizontalFlick
    // Only a line that overflows takes sideways drags (otherwise they swipe the row).
    interactive: contentWidth > width
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Row {
        id: tagRow
        spacing: 10

        Repeater {
            model: line.tags

            Text {
                required property string modelData
                objectName: "emailTag"
                text: modelData
                font.pixelSize: 12
                font.weight: Font.Medium
                // The tag's green reads at 2.6:1 on the light list: the nearest readable role.
                color: Theme.readable(Theme.tagTextColor, Theme.backgroundColor)
            }
        }
    }
}
