import QtQuick
import Ostrel

// Below the quick-reply area, at the end: "Attach files" (files also come by a drop on the
// editor), "Compose with AI" and "Quick Reply", which sends what the shared body holds (and the
// files to attach) to the sender of the open message.
Item {
    id: menu

    required property EmailDetailsState details
    // The outlined button's busy state; the pane never sets it.
    property bool isLoading: false

    implicitHeight: buttons.implicitHeight + 24

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        AttachFilesButton {
            anchors.verticalCenter: parent.verticalCenter
        }

        OstrelOutlinedButton {
            objectName: "composeWithAiButton"
            text: "Compose with AI"
            glyph: "\uE8EB"
            isLoading: menu.isLoading
            pressAction: () => menu.details.composeWithAi()
        }

        OstrelButton {
            objectName: "quickReplyButton"
            text: "Quick Reply"
            glyph: "\uEACF"
            enabled: !menu.details.quickReplying
            pressAction: () => menu.details.quickReply()
        }
    }
}
