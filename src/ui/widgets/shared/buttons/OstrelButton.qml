import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// Stand-in: the filled button (text, optional glyph, action; no action means disabled).
Button {
    property string glyph
    property bool isFullWidth: false
    property var pressAction: null
    enabled: pressAction !== null
    onClicked: if (pressAction) pressAction()
}
