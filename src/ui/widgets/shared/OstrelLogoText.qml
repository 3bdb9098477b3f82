import QtQuick
import Ostrel

// The logo lettering, 50 by 30, painted entirely in the logo colour.
TintedSvgItem {
    implicitWidth: 50
    implicitHeight: 30
    width: 50
    height: 30
    source: "qrc:/assets/images/ostrel_text_bold.svg"
    color: Theme.logoColor
    Accessible.role: Accessible.Graphic
    Accessible.name: "Ostrel Logo"
}
