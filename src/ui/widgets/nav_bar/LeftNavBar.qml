import QtQuick
import Ostrel

// Stand-in: the navigation rail of the wide layout.
Rectangle {
    implicitWidth: 90
    color: Theme.backgroundColor
}
