import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The search box. Stand-in until the search box is built: a plain field of the right size.
TextField {
    id: field

    implicitHeight: 44
    color: Theme.textColor
    placeholderText: "Search"
    placeholderTextColor: Theme.secondaryTextColor
    background: Rectangle {
        radius: 8
        color: Theme.searchFieldColor
        FocusRing {
            shown: field.activeFocus
        }
    }
}
