import QtQuick
import Ostrel

// The narrow mailbox: the list alone; the frame around it brings the search bar, the folder
// tabs, the bottom bar and the compose button.
Item {
    // A list row holds the pointer: the folder tabs around the page do not swipe meanwhile.
    readonly property bool holdsHorizontalDrag: list.holdsHorizontalDrag

    EmailList {
        id: list
        objectName: "emailList"
        anchors.fill: parent
    }
}
