import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// A full-width sign-in button: the provider's mark at the left, then the label, on the fixed
// dark sign-in colour (or see-through where the screen asks for it).
AbstractButton {
    id: button

    property string logoSource
    property color backgroundColor: "#151414"
    property var pressAction: null

    implicitHeight: 46
    implicitWidth: 320
    leftPadding: 14
    rightPadding: 14
    Accessible.role: Accessible.Button
    Accessible.name: text

    onClicked: if (pressAction) pressAction()

    background: Rectangle {
        radius: 6
        color: button.backgroundColor
        border.width: 1
        border.color: button.hovered || button.visualFocus ? Theme.activeColor : Theme.borderColor
        FocusRing {
            shown: button.visualFocus
        }
    }

    contentItem: Item {
        implicitHeight: 24
        Image {
            id: logo
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            source: button.logoSource
            sourceSize.width: width
            sourceSize.height: height
            fillMode: Image.PreserveAspectFit
        }
        Text {
            anchors.centerIn: parent
            text: button.text
            // On the fixed dark colour the light theme's black would not be read.
            color: Theme.readable(Theme.textColor, button.backgroundColor)
            font.pixelSize: 15
            font.weight: Font.Medium
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
