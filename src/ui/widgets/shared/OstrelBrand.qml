import QtQuick
import Ostrel

// The logo and the lettering side by side, as the login screens and the import dialog show them.
Row {
    id: brand

    property real logoSize: 40

    spacing: 10

    OstrelLogo {
        anchors.verticalCenter: parent.verticalCenter
        width: brand.logoSize
        height: brand.logoSize
    }
    OstrelLogoText {
        anchors.verticalCenter: parent.verticalCenter
    }
}
