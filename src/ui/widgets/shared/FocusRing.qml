import QtQuick
import Ostrel

// The ring drawn around a control that has the keyboard focus. Put it inside the control's
// background and bind `shown` to the control's `visualFocus` (or `activeFocus` for fields).
Rectangle {
    property bool shown: false

    anchors.fill: parent
    anchors.margins: -3
    radius: 4
    color: "transparent"
    border.width: 2
    border.color: Theme.activeColor
    visible: shown
}
