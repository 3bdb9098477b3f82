import QtQuick
import Ostrel

// Stand-in: the lettering, 50 by 30, in the logo colour.
Item {
    implicitWidth: 50
    implicitHeight: 30
}
