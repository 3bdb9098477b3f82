import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The top of the wide details: the sender (a placeholder avatar, the name above the address,
// both selectable) with the recipients and the date below them, and, on the right, the message
// actions in a strip that scrolls sideways when the pane is narrow; a line below.
Column {
    id: header

    required property EmailDetailsState details

    Item {
        width: header.width
        height: Math.max(72, sender.height + 24)

        Row {
            id: sender
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(120, parent.width - actions.width - 60)
            spacing: 12

            AvatarWidget {
                anchors.verticalCenter: parent.verticalCenter
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: sender.width - 52

                SenderLine {
                    objectName: "detailsSenderName"
                    Accessible.name: "From: " + text
                    width: parent.width
                    text: header.details.senderName
                    font.pixelSize: 16
                    font.bold: true
                }
                SenderLine {
                    objectName: "detailsSenderAddress"
                    Accessible.name: text
                    width: parent.width
                    text: header.details.senderAddress
                    color: Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor)
                    font.pixelSize: 14
                }
                EmailRecipients {
                    width: parent.width
                    topPadding: 4
                    details: header.details
                }
            }
        }

        Flickable {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(menuItems.implicitWidth, parent.width / 2)
            height: menuItems.implicitHeight
            contentWidth: menuItems.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            EmailDetailsMenuItems {
                id: menuItems
                details: header.details
            }
        }
    }

    OstrelSeparationLine {}
}
