import QtQuick
import Ostrel

// The sender at the top of a message's own page: the avatar, the name above the address, the
// recipients and the date below them.
Row {
    id: header

    required property EmailDetailsState details

    spacing: 12

    AvatarWidget {
        anchors.verticalCenter: parent.verticalCenter
    }

    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, header.width - 52)

        SenderLine {
            objectName: "pageSenderName"
            Accessible.name: "From: " + text
            width: parent.width
            text: header.details.senderName
            font.pixelSize: 16
            font.bold: true
        }
        SenderLine {
            objectName: "pageSenderAddress"
            Accessible.name: text
            width: parent.width
            text: header.details.senderAddress
            color: Theme.readable(Theme.secondaryTextColor, Theme.backgroundColor)
            font.pixelSize: 14
        }
        EmailRecipients {
            width: parent.width
            topPadding: 4
            details: header.details
        }
    }
}
