import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The selected message in the wide mailbox's right-hand pane: the header with the actions, the
// text (reply link, subject, body) scrolling in the upper half, the attachments strip, the
// quick-reply area in the lower half and the bottom menu. The scroll position stays when
// another message is selected. Ctrl+S saves the focused attachment card, or all attachments; R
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
        color: Theme.secondaryTextColor
        font.pixelSize: 16
    }

    Column {
        id: content
        anchors.fill: parent
        visible: details.hasEmail

        // The message text and the quick reply share what the other parts leave, half each.
        readonly property real sharedHeight: Math.max(0, height - header.height - strip.height
                                                      - (filesToAttach.visible ? filesToAttach.height : 0)
                                                      - bottomMenu.height)

        DesktopEmailDestailsHeader {
            id: header
            width: content.width
            details: details
        }

        Flickable {
            id: textScroll
            objectName: "detailsScroll"
            width: content.width
            height: content.sharedHeight / 2
            clip: true
            contentWidth: width
            contentHeight: messageText.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            onContentHeightChanged: returnToBounds()

            Column {
                id: messageText
                width: textScroll.width
                padding: 20
                spacing: 12

                EmailReply {
                    width: messageText.width - 2 * messageText.padding
                    details: details
                }
                EmailSubject {
                    width: messageText.width - 2 * messageText.padding
                    details: details
                }
                EmailBody {
                    width: messageText.width - 2 * messageText.padding
                    details: details
                }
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
            height: content.sharedHeight / 2

            TextEditor {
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
