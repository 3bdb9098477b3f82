import QtQuick
import Ostrel

// The logo mark, fitted and centred in its box (40 by 40 unless sized).
Image {
    width: 40
    height: 40
    source: "qrc:/assets/images/ostrel_logo.svg"
    sourceSize: Qt.size(width * 2, height * 2)
    fillMode: Image.PreserveAspectFit
    horizontalAlignment: Image.AlignHCenter
    verticalAlignment: Image.AlignVCenter
    smooth: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Ostrel Logo"
}
