import QtQuick

// The logo mark, fitted and centred in its box (40 by 40 unless sized).
Image {
    width: 40
    height: 40
    source: "qrc:/assets/images/ostrel_logo.svg"
    // Drawn for the screen's pixel ratio at this size, so it stays sharp when scaled.
    sourceSize.width: width
    sourceSize.height: height
    fillMode: Image.PreserveAspectFit
    horizontalAlignment: Image.AlignHCenter
    verticalAlignment: Image.AlignVCenter
    smooth: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Ostrel Logo"
}
