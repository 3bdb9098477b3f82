import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The mailbox's search field. Every field shows the one search text of MailSearchState and
// writes each edit to it (typing, deleting, pasting, cutting), which searches at once; Enter
// adds nothing. So the list's field and the narrow top bar's never disagree, and a rebuilt
// page shows the text its list is filtered by.
//
// For owners:
// - `objectName` names the field itself (tests type into "listSearch", "topBarSearch");
// - focusField() gives the field the keyboard with its text selected (for a find shortcut);
// - leaveRequested() is emitted on Escape: the owner moves the keyboard on (to its list). When
//   the owner leaves the focus where it is, the field lets it go.
// The field is 400 wide unless the owner sizes it.
TextField {
    id: field

    signal leaveRequested

    function focusField() {
        forceActiveFocus(Qt.ShortcutFocusReason);
        selectAll();
    }

    implicitWidth: 400
    implicitHeight: 44
    leftPadding: 44
    rightPadding: 14
    text: MailSearchState.text
    color: Theme.textColor
    selectionColor: Theme.activeColor
    selectedTextColor: Theme.readable(Theme.buttonTextColor, Theme.activeColor)
    font.pixelSize: 14
    // Shown inside the empty field only.
    placeholderText: "Search"
    placeholderTextColor: Theme.readable(Theme.secondaryTextColor, Theme.searchFieldColor)
    Accessible.name: "Search"
    Accessible.searchEdit: true

    onTextEdited: MailSearchState.text = text
    Keys.onEscapePressed: {
        field.leaveRequested();
        if (field.activeFocus)
            field.focus = false;
    }

    cursorDelegate: Rectangle {
        width: 2
        color: Theme.indicatorColor
        visible: field.cursorVisible
    }

    background: Rectangle {
        radius: 8
        color: Theme.searchFieldColor
        FocusRing {
            shown: field.activeFocus
        }

        Text {
            objectName: "searchGlyph"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: "\uEAC1"
            font.family: "OstrelIcons"
            font.pixelSize: 20
            color: Theme.iconColor
        }
    }
}
