import QtQuick
import Ostrel

// The logo and the lettering side by side, as the login screens show them.
Row {
    topPadding: 40
    bottomPadding: 32
    spacing: 10

    OstrelLogo {
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
    }
    OstrelLogoText {
        anchors.verticalCenter: parent.verticalCenter
    }
}
