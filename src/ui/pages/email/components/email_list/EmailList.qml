// Not "pragma ComponentBehavior: Bound": with it, Qt 6.4 cannot build a ListView's section
// delegates ("Component is not ready") and the day headers would be missing.
import QtQuick
import QtQuick.Controls
import Ostrel

// The mail list column, 380 wide: the search field on top, then the messages of the selected
// folder in day sections ("PINNED", "TODAY", ...) as the mail service lists them, each a
// swipeable EmailPreview. The keyboard works the list (MailboxState.shortcuts; "?" shows them)
// from anywhere in the window while the list is shown, except from a text field or a dialog.
Rectangle {
    id: column

    // A row is pressed or dragged: a view around the list that swipes sideways waits.
    readonly property bool holdsHorizontalDrag: mailboxState.rowHeld
    // Hidden (under a message's own page), the list leaves the keys to the page on top.
    readonly property bool keysWorkTheList: list.visible && mailboxState.acceptsShortcuts(column.Window.activeFocusItem)

    implicitWidth: 380
    color: Theme.backgroundColor
    clip: true

    MailboxState {
        id: mailboxState
        screenWidth: column.Window.width
        keyboardHome: list
        onRevealRow: row => row === 0 ? list.positionViewAtBeginning() : list.positionViewAtIndex(row, ListView.Contain)
        onSearchRequested: search.focusField()
        onShortcutsRequested: shortcutsPopup.open()
    }

    // Window shortcuts rather than the list's own key handling alone: the keyboard is often
    // elsewhere (on a button, or on nothing once a dialog or a notice is gone) with nothing to send
    // it back.
    Instantiator {
        model: mailboxState.windowKeys
        delegate: Shortcut {
            required property string modelData
            sequence: modelData
            enabled: column.keysWorkTheList
            onActivated: mailboxState.handleShortcut(modelData)
        }
    }

    Search {
        id: search
        objectName: "listSearch"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 15
        onLeaveRequested: list.forceActiveFocus(Qt.ShortcutFocusReason)
    }

    // Why the text cannot be searched, or that the word index is still being built.
    Text {
        id: searchNote
        objectName: "searchNote"
        anchors.top: search.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 15
        anchors.topMargin: 6
        visible: text !== ""
        text: MailSearchState.note
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.readable(Theme.secondaryTextColor, Theme.backgroundColor)
    }

    ListView {
        id: list
        objectName: "emailListView"
        anchors.top: searchNote.visible ? searchNote.bottom : search.bottom
        anchors.topMargin: 10
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: EmailService.emails
        focus: true
        activeFocusOnTab: true
        // The keys are MailboxState's; the view's own would move a second cursor.
        keyNavigationEnabled: false
        // Nor does the view keep a current row of its own: its highlight (an empty item without a
        // highlight component) follows the current row at 400 px/s, and rows arriving above that
        // row in an import kept it moving, a frame at a time, long after they had come.
        currentIndex: -1
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.StopAtBounds
        // Rows are made as they come into sight, none ahead: Qt 6.4 warns ("DelegateModel::cancel")
        // when a search replaces the list while rows ahead are still being made.
        cacheBuffer: 0
        Accessible.role: Accessible.List
        Accessible.name: "Messages"

        Keys.onPressed: event => event.accepted = mailboxState.handleKey(event.key, event.modifiers, event.text)
        onMovementStarted: mailboxState.closeSwipe()

        section.property: "section"
        section.delegate: Text {
            required property string section

            objectName: "sectionHeader"
            width: list.width
            leftPadding: 20
            topPadding: 14
            bottomPadding: 6
            text: section
            font.pixelSize: 12
            font.weight: Font.Medium
            font.letterSpacing: 0.5
            color: Theme.readable(Theme.secondaryTextColor, Theme.backgroundColor)
        }

        delegate: EmailPreview {
            objectName: "emailPreview"
            width: ListView.view.width
            mailbox: mailboxState
            // Where the keys act, shown whenever they would: also while a button has the keyboard.
            keyboardCurrent: column.keysWorkTheList && mailboxState.cursorId === emailId
            onClicked: list.forceActiveFocus(Qt.MouseFocusReason)
        }

        ScrollBar.vertical: ScrollBar {
            objectName: "emailListScrollBar"
        }
    }

    Popup {
        id: shortcutsPopup
        objectName: "shortcutsPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        focus: true
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: list.forceActiveFocus(Qt.PopupFocusReason)

        background: Rectangle {
            radius: 8
            color: Theme.surfaceColor
            border.color: Theme.separatorColor
        }

        contentItem: Column {
            spacing: 12

            Item {
                width: parent.width
                height: closeButton.implicitHeight

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Keyboard shortcuts"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.textColor
                }

                OstrelIconButtonWidget {
                    id: closeButton
                    objectName: "shortcutsClose"
                    anchors.right: parent.right
                    glyph: "\uE8C6"
                    size: 20
                    Accessible.name: "Close"
                    onClicked: shortcutsPopup.close()
                }
            }

            Repeater {
                model: mailboxState.shortcuts

                delegate: Row {
                    id: line
                    required property var modelData
                    objectName: "shortcutLine"
                    spacing: 16

                    Text {
                        width: 110
                        text: line.modelData.keys
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.textColor
                    }
                    Text {
                        width: 250
                        text: line.modelData.description
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor)
                    }
                }
            }
        }
    }
}
