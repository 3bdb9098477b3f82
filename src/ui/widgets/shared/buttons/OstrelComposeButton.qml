import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The floating compose button: the compose glyph and "Compose" on the button colour. Pressing
// runs `pressAction` when one is given, else turns on the mail service's compose flag (the wide
// layout then shows the compose form).
AbstractButton {
    id: button

    property var pressAction: null

    implicitWidth: contentItem.implicitWidth + 2 * 18
    implicitHeight: 56
    padding: 18
    Accessible.role: Accessible.Button
    Accessible.name: "Compose"

    onClicked: {
        if (typeof pressAction === "function")
            pressAction();
        else
            EmailService.setIsComposeSelected(true);
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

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
            color: Theme.readable(Theme.buttonTextColor, Theme.buttonColor)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Compose"
            font.bold: true
            font.pixelSize: 15
            color: Theme.readable(Theme.buttonTextColor, Theme.buttonColor)
        }
    }
}
