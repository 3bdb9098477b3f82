import QtQuick
import Ostrel

// The phone's bottom bar. Stand-in until the navigation bars are built.
Rectangle {
    implicitHeight: 64
    color: Theme.backgroundColor
}
