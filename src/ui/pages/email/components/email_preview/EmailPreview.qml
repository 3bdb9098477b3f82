import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// One message of the mail list, 135 high: the selection bar, the avatar with the attachment mark
// under it, then the title, subject, preview and tags. The row's face can be dragged sideways to
// uncover an action pane: towards the end the start pane ("Trash", "Delete" in the trash), which
// a drag past three quarters of the width carries away together with the message; towards the
// start the end pane ("Pin" / "Unpin", not in the trash). The list's MailboxState keeps which
// pane is open and runs the actions; EmailPreviewState names them.
Item {
    id: row

    required property string emailId
    required property string subject
    required property string emailPreview
    required property string markedSubject
    required property string markedPreview
    required property string receivedFrom
    required property string timeText
    required property var tags
    required property var shownTags
    required property bool hasAttachments

    // The list's state; without it the row shows but neither opens nor swipes.
    property MailboxState mailbox: null
    // The keys work on this row: the list's cursor is here and the keys reach the list.
    property bool keyboardCurrent: false

    // The face was clicked (after the list's state has opened the message).
    signal clicked

    readonly property bool selected: EmailService.selectedEmailId === emailId
    // 1 when the start pane is on the left, -1 in right-to-left text.
    readonly property int direction: face.mirrored ? -1 : 1
    readonly property int openSide: mailbox && mailbox.openRowId === emailId ? mailbox.openSide : 0
    readonly property bool dismissing: mailbox ? mailbox.dismissingIds.includes(emailId) : false
    // Held by a drag: the face follows the pointer rather than the open pane.
    property bool held: false
    property real dragOffset: 0
    // The face's offset towards the start pane's side.
    property real offset: held ? dragOffset : openSide * width / 2
    // The pointer is on the row: pressed, or dragging the face.
    readonly property bool holdsPointer: face.pressed || swipe.active

    onHoldsPointerChanged: if (mailbox) mailbox.holdRow(emailId, holdsPointer)
    Component.onDestruction: if (mailbox) mailbox.holdRow(emailId, false)

    implicitHeight: 135
    height: implicitHeight
    clip: true

    Behavior on offset {
        enabled: !row.held && !row.dismissing
        NumberAnimation {
            duration: 200
            easing.type: Easing.OutCubic
        }
    }

    EmailPreviewState {
        id: rowState
        tags: row.tags
    }

    // One action pane: the glyph above the label, on the surface colour.
    component SwipePane: Rectangle {
        id: pane

        property string glyph
        property string label
        property string toolTip
        signal activated

        color: Theme.surfaceColor

        AbstractButton {
            id: paneButton
            anchors.fill: parent
            text: pane.label
            // The list's keys reach the same actions (named in the tooltip).
            focusPolicy: Qt.NoFocus
            Accessible.role: Accessible.Button
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: pane.toolTip

            onClicked: pane.activated()

            contentItem: Item {
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: pane.glyph
                        font.family: "OstrelIcons"
                        font.pixelSize: 28
                        color: Theme.iconColor
                    }
                    Text {
                        objectName: "paneLabel"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: paneButton.text
                        font.pixelSize: 14
                        color: Theme.readable(Theme.iconColor, Theme.surfaceColor)
                    }
                }
            }
            background: null

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }

    // Each pane is made only while the face is moved off it (a drag, a key, an open pane), so a
    // row at rest costs what it shows: an import lists rows faster than they are swiped. (This
    // file declares no delegate, and is not bound: in Qt 6.4 a Loader makes its item in a context
    // of its own, which a bound component refuses.)
    Loader {
        objectName: "startPane"
        // Widens with a face carried further, so no gap opens behind it.
        width: Math.max(row.width / 2, row.offset)
        x: row.direction === 1 ? 0 : row.width - width
        height: row.implicitHeight
        visible: active
        active: row.offset > 0
        sourceComponent: SwipePane {
            glyph: "\uEB39"
            label: rowState.startLabel
            toolTip: rowState.startToolTip
            onActivated: row.mailbox.swipeAction(row.emailId, 1)
        }
    }

    Loader {
        objectName: "endPane"
        x: row.direction === 1 ? row.width / 2 : 0
        width: row.width / 2
        height: row.implicitHeight
        visible: active
        active: rowState.hasEndPane && row.offset < 0
        sourceComponent: SwipePane {
            glyph: "\uE94A"
            label: rowState.endLabel
            toolTip: rowState.endToolTip
            onActivated: row.mailbox.swipeAction(row.emailId, -1)
        }
    }

    AbstractButton {
        id: face
        objectName: "emailPreviewFace"
        x: row.offset * row.direction
        width: row.width
        height: row.implicitHeight
        enabled: row.mailbox !== null
        // The list takes the keyboard; its cursor marks the row.
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.ListItem
        Accessible.name: row.receivedFrom + ", " + details.subjectText
        Accessible.selected: row.selected

        onClicked: {
            row.mailbox.onEmailPreviewClick(row.emailId);
            row.clicked();
        }

        background: Rectangle {
            color: hover.hovered ? Theme.hoverColor : Theme.backgroundColor

            Behavior on color {
                ColorAnimation {
                    duration: 300
                }
            }

            Rectangle {
                objectName: "selectionBar"
                anchors.left: parent.left
                width: 4
                height: parent.height
                color: Theme.selectedColor
                visible: row.selected
            }

            FocusRing {
                anchors.margins: 3
                shown: row.keyboardCurrent
            }
        }

        contentItem: Item {
            Column {
                id: avatarColumn
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.top: parent.top
                anchors.topMargin: 15
                spacing: 10

                AvatarWidget {}

                Text {
                    objectName: "attachmentMark"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: row.hasAttachments
                    text: "\uEA56"
                    font.family: "OstrelIcons"
                    font.pixelSize: 20
                    color: Theme.iconColor
                }
            }

            EmailDetailsPreviewWidget {
                id: details
                anchors.left: avatarColumn.right
                anchors.leftMargin: 15
                anchors.right: parent.right
                anchors.rightMargin: 15
                anchors.top: parent.top
                anchors.topMargin: 15
                receivedFrom: row.receivedFrom
                timeText: row.timeText
                subject: row.subject
                emailPreview: row.emailPreview
                markedSubject: row.markedSubject
                markedPreview: row.markedPreview
                tags: row.tags
                shownTags: row.shownTags
            }
        }

        HoverHandler {
            id: hover
        }
    }

    DragHandler {
        id: swipe
        target: null
        yAxis.enabled: false
        enabled: row.mailbox !== null && !row.dismissing
        // Once it has the drag, no list or tab view around the row takes it away.
        grabPermissions: PointerHandler.CanTakeOverFromAnything

        onTranslationChanged: row.dragOffset = rowState.clampOffset(row.openSide * row.width / 2 + translation.x * row.direction, row.width)
        onActiveChanged: {
            if (active) {
                row.dragOffset = row.offset;
                row.held = true;
                row.mailbox.beginSwipe(row.emailId);
            } else {
                row.mailbox.settleSwipe(row.emailId, row.dragOffset, row.width, rowState.hasEndPane);
                row.held = false;
            }
        }
    }

    states: State {
        name: "dismissed"
        when: row.dismissing
        PropertyChanges {
            target: row
            offset: row.width
            height: 0
        }
    }

    transitions: Transition {
        to: "dismissed"
        SequentialAnimation {
            NumberAnimation {
                target: row
                property: "offset"
                duration: 300
                easing.type: Easing.InCubic
            }
            NumberAnimation {
                target: row
                property: "height"
                duration: 300
                easing.type: Easing.OutCubic
            }
            ScriptAction {
                script: row.mailbox.dismissRow(row.emailId)
            }
        }
    }
}
