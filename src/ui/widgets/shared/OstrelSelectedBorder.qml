import QtQuick
import Ostrel

// The mark of a menu's selected entry: a bar 3 wide and 40 high in the selection colour,
// centred in a slot 30 wide.
Item {
    implicitWidth: 30
    implicitHeight: 40

    Rectangle {
        objectName: "selectedBar"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 3
        height: 40
        color: Theme.selectedColor
    }
}
