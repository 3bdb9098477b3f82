import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// "Attach files": opens the platform's open dialog; the chosen files go through the same checks
// as dropped ones. Ignored while its dialog is open. Usage: AttachFilesButton {} beside Send.
OstrelIconButtonWidget {
    id: button

    objectName: "attachFilesButton"
    glyph: "\uEA56"
    size: 22
    cursorShape: Qt.PointingHandCursor
    enabled: !buttonState.choosing
    Accessible.name: "Attach files"
    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: "Attach files"
    onClicked: buttonState.choose()

    AttachFilesButtonState {
        id: buttonState
    }
}
