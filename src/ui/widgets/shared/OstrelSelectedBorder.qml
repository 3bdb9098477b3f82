import QtQuick
import Ostrel

// Stand-in: the selection bar of a menu entry.
Item {
    implicitWidth: 30
    implicitHeight: 40
}
