import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The selected message in the wide mailbox's right-hand pane: the header with the actions, the
// text (reply link, subject, body) scrolling in the height the others leave, the attachments
// strip, the quick-reply area (the editor's own height, at most half) and the bottom menu. Each
// message opens at the top of its text. Ctrl+S saves the focused attachment card, or all attachments; R
// and F (reply, forward) are the mailbox's window keys (MailboxState), from here too.
// The quick reply writes in the program's one body, the same the compose form shows.
Rectangle {
    id: pane

    color: details.hasEmail ? Theme.surfaceColor : "transparent"
    Accessible.role: Accessible.Pane
    Accessible.name: details.hasEmail ? details.subject : "No email selected"

    EmailDetailsState {
        id: details
        screenWidth: pane.Window.width
    }
    // For the body's header, whose `details` properties hide the id.
    readonly property alias messageDetails: details

    EmailAttachmentsState {
        id: attachmentsState
    }

    Shortcut {
        sequence: StandardKey.Save
        enabled: details.hasEmail && attachmentsState.count > 0 && pane.visible
        onActivated: {
            const card = pane.Window.activeFocusItem;
            if (card && card.objectName === "attachmentCard")
                attachmentsState.download(card.cardIndex);
            else
                attachmentsState.downloadAll();
        }
    }

    Text {
        objectName: "noEmailSelected"
        anchors.centerIn: parent
        visible: !details.hasEmail
        text: "No email selected"
        color: Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor)
        font.pixelSize: 16
    }

    Column {
        id: content
        anchors.fill: parent
        visible: details.hasEmail

        // What the message text and the quick reply share.
        readonly property real sharedHeight: Math.max(0, height - header.height - strip.height
                                                      - (filesToAttach.visible ? filesToAttach.height : 0)
                                                      - bottomMenu.height)

        DesktopEmailDestailsHeader {
            id: header
            width: content.width
            details: details
        }

        EmailBody {
            id: messageText
            width: content.width
            height: content.sharedHeight - quickReplyArea.height
            blocks: details.body
            sideMargin: 20
            onLinkActivated: (link) => details.openLink(link)
            header: Column {
                width: messageText.width
                padding: 20
                spacing: 12

                EmailReply {
                    width: messageText.width - 40
                    details: pane.messageDetails
                }
                EmailSubject {
                    width: messageText.width - 40
                    details: pane.messageDetails
                }
            }
            footer: Item {
                width: 1
                height: 20
            }
        }

        Loader {
            id: strip
            width: content.width
            active: details.hasAttachments
            sourceComponent: DesktopEmailAttachments {
                attachments: attachmentsState
            }
        }

        ComposeAttachments {
            id: filesToAttach
            width: content.width
            visible: count > 0
        }

        // The quick reply: the shared body, with the drop zone over it.
        Item {
            id: quickReplyArea
            objectName: "quickReplyArea"
            width: content.width
            // The editor's own height (its top strip resizes it), at most half: the text takes
            // the rest.
            height: Math.min(quickReply.implicitHeight, content.sharedHeight / 2)

            TextEditor {
                id: quickReply
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
            }

            DropZone {
                anchors.fill: parent
            }
        }

        DesktopBottomMenu {
            id: bottomMenu
            width: content.width
            details: details
        }
    }
}
