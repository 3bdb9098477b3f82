import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The compose form: a new message, a forward or a reply (the mail service's flags as it opens
// decide), in the wide mailbox's pane or the phone's bottom sheet. Send (Ctrl+Enter) checks
// the addresses and sends; the files come from "Attach files" or a drop on the editor. Escape
// closes the form as closing it does: what was written of a new message or forward is saved as a
// draft.
Rectangle {
    id: form

    readonly property bool narrow: IsLaptop.down(Window.width)
    // Closes the form: the sheet's own way on the phone, the compose flag on the desktop.
    signal closeRequested()

    objectName: "composeForm"
    color: Theme.backgroundColor
    focus: true

    ComposeState {
        id: compose
    }

    function send() {
        compose.send(toInput.text, bccInput.text);
        toInput.errorText = compose.toError;
        bccInput.errorText = compose.bccError;
    }

    function closeForm() {
        if (form.narrow)
            form.closeRequested();
        else
            EmailService.setIsComposeSelected(false);
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: form.visible
        onActivated: form.send()
    }

    Keys.onEscapePressed: (event) => {
        form.closeForm();
        event.accepted = true;
    }

    // Declared in the order Tab visits them, which is not the order they show in: the fields,
    // the body, the files, then the header's buttons (Cancel last). Anchors place them top to
    // bottom: header, sender and fields, files, body.
    Item {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: form.narrow ? 20 : 0

        Column {
            id: fields
            anchors.top: header.bottom
            anchors.topMargin: 6
            width: content.width
            spacing: 6

            Row {
                spacing: 12

                OstrelOutlinedButton {
                    id: fromButton
                    objectName: "composeFrom"
                    text: "From:"
                    pressAction: () => senderMenu.popup(fromButton, 0, fromButton.height)

                    Menu {
                        id: senderMenu
                        objectName: "senderMenu"
                        margins: 8

                        // Every linked account, the one in use hidden: a choice changes which one
                        // hides and adds or removes no entry. Removing the entry being chosen, as
                        // it is chosen, kept the menu open, blank, over the To field.
                        Instantiator {
                            model: compose.senderChoices
                            onObjectAdded: (index, object) => senderMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => senderMenu.removeItem(object)
                            delegate: MenuItem {
                                required property var modelData
                                readonly property bool inUse: modelData.address === compose.senderAddress
                                objectName: "sender " + modelData.address
                                text: modelData.address
                                visible: !inUse
                                enabled: !inUse
                                height: inUse ? 0 : 48
                                onTriggered: compose.handleSelectEmail(modelData.index)
                            }
                        }
                    }
                }

                Text {
                    objectName: "composeSender"
                    anchors.verticalCenter: parent.verticalCenter
                    text: compose.senderAddress
                    textFormat: Text.PlainText
                    color: Theme.textColor
                    font.pixelSize: 14
                }
            }

            OstrelInput {
                id: toInput
                objectName: "composeTo"
                width: content.width
                labelText: "To:"
                initialValue: compose.initialTo
                enabled: compose.mode !== ComposeState.Reply
                autofocus: compose.mode !== ComposeState.Reply
                onEdited: (text) => compose.handleInputChange("to", text)
            }

            OstrelInput {
                objectName: "composeCc"
                width: content.width
                labelText: "Cc:"
                initialValue: compose.initialCc
                onEdited: (text) => compose.handleInputChange("cc", text)
            }

            OstrelInput {
                id: bccInput
                objectName: "composeBcc"
                width: content.width
                labelText: "Bcc:"
                controller: QtObject {
                    id: bccController
                    property string text: compose.initialBcc
                }
                onEdited: (text) => {
                    compose.handleInputChange("bcc", text);
                    bccController.text = compose.bccAfterEdit(text);
                }
            }

            OstrelInput {
                objectName: "composeSubject"
                width: content.width
                labelText: "Subject:"
                initialValue: compose.initialSubject
                onEdited: (text) => compose.handleInputChange("subject", text)
            }
        }

        // The body: the shared editor, with the drop zone over it.
        Item {
            id: bodyArea
            objectName: "composeBody"
            anchors.top: attachments.visible ? attachments.bottom : fields.bottom
            anchors.topMargin: 6
            width: content.width
            height: Math.max(120, form.height - y - 20)

            TextEditor {
                id: editor
                anchors.fill: parent
            }

            DropZone {
                anchors.fill: parent
            }
        }

        ComposeAttachments {
            id: attachments
            anchors.top: fields.bottom
            anchors.topMargin: 6
            width: content.width
            visible: count > 0
        }

        Item {
            id: header
            width: content.width
            height: titleRow.y + titleRow.height

            Item {
                id: titleRow
                y: cancelButton.visible ? cancelButton.height + 6 : 0
                width: content.width
                height: 56

                Text {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "New Message"
                    color: Theme.textColor
                    font.pixelSize: 18
                    font.bold: true
                }

                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12

                    AttachFilesButton {
                        anchors.verticalCenter: parent.verticalCenter
                    }

                    OstrelButton {
                        objectName: "composeSend"
                        visible: !form.narrow
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Send"
                        glyph: "\uEACF"
                        pressAction: () => form.send()
                    }

                    OstrelIconButtonWidget {
                        objectName: "composeSendIcon"
                        visible: form.narrow
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "\uE827"
                        size: 24
                        cursorShape: Qt.PointingHandCursor
                        Accessible.name: "Send"
                        onClicked: form.send()
                    }
                }
            }

            AbstractButton {
                id: cancelButton
                objectName: "composeCancel"
                visible: form.narrow
                text: "Cancel"
                padding: 4
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: form.closeRequested()
                contentItem: Text {
                    text: "Cancel"
                    color: Theme.textColor
                    font.pixelSize: 16
                }
                background: Item {
                    FocusRing {
                        shown: parent.parent.visualFocus
                    }
                }
            }
        }
    }
}
