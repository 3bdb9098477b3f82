import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The floating compose button: the compose glyph and "Compose" on the button colour.
AbstractButton {
    id: button

    implicitWidth: contentItem.implicitWidth + 2 * 18
    implicitHeight: 56
    padding: 18
    Accessible.name: "Compose"

    background: Rectangle {
        radius: 16
        color: Theme.buttonColor
        FocusRing {
            shown: button.visualFocus
        }
    }

    contentItem: Row {
        spacing: 10
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "\uE924"
            font.family: "OstrelIcons"
            font.pixelSize: 22
            color: Theme.buttonTextColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Compose"
            font.bold: true
            font.pixelSize: 15
            color: Theme.buttonTextColor
        }
    }
}
