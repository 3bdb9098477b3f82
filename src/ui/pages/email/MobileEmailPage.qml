import QtQuick
import Ostrel

// The narrow mailbox: the list alone; the frame around it brings the search bar, the folder
// tabs, the bottom bar and the compose button.
Item {
    Item {
        objectName: "emailList"
        anchors.fill: parent
    }
}
