import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// Stand-in: the outlined button with hover and busy states.
Button {
    property string glyph
    property var pressAction: null
    property bool isLoading: false
    enabled: pressAction !== null && !isLoading
    onClicked: if (pressAction) pressAction()
}
