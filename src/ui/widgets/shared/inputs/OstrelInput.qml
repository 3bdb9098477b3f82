import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// Stand-in: the text input with a floating label and an optional password eye.
TextField {
    property string labelText
    property bool isPassword: false
    property bool isBordered: false
    property string initialValue
    property var validator: null
    signal edited(string text)
    placeholderText: labelText
    onTextEdited: edited(text)
}
