import QtQuick

// An empty box of a fixed size.
Item {
    implicitWidth: width
    implicitHeight: height
}
