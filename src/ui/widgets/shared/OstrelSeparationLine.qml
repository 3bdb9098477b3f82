import QtQuick
import Ostrel

// A 1-point line in the separator colour, as wide as its parent.
Rectangle {
    implicitHeight: 1
    width: parent ? parent.width : 0
    color: Theme.separatorColor
}
