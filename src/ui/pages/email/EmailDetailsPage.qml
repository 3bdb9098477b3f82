import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// One message on its own screen ("/emails/:id", narrow windows), read-only: the sender, the
// subject and the text. It opens the message of its route as it is created and whenever it is
// on top again, and shows whatever message is selected. Escape goes back.
Rectangle {
    id: page

    property string emailId

    color: Theme.backgroundColor
    focus: true

    EmailDetailsState {
        id: details
        screenWidth: page.Window.width
    }
    // For the body's header, whose `details` property hides the id.
    readonly property alias messageDetails: details

    Component.onCompleted: {
        details.fetch(emailId);
        // Not while the page stack hands the keyboard over.
        Qt.callLater(() => page.forceActiveFocus());
    }

    // Back on top once the page it led to is left (the reply link's): its own message again.
    Connections {
        target: RouteService
        function onCurrentRouteChanged() {
            if (RouteService.currentRoute === "/emails/" + page.emailId)
                details.fetch(page.emailId);
        }
    }

    Keys.onEscapePressed: (event) => {
        RouteService.back();
        event.accepted = true;
    }

    Text {
        objectName: "noEmailSelected"
        anchors.centerIn: parent
        visible: !details.hasEmail
        text: "No email selected"
        color: Theme.readable(Theme.secondaryTextColor, Theme.backgroundColor)
        font.pixelSize: 16
    }

    Column {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        visible: details.hasEmail

        EmailHeader {
            width: content.width
            details: details
        }

        Text {
            objectName: "pageSubject"
            Accessible.role: Accessible.Heading
            Accessible.name: "Subject: " + text
            width: content.width
            text: details.subject
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textColor
            font.pixelSize: 18
            font.bold: true
        }

        EmailBody {
            id: bodyScroll
            width: content.width
            height: Math.max(0, content.height - y)
            blocks: details.body
            onLinkActivated: (link) => details.openLink(link)
            header: Item {
                width: bodyScroll.width
                height: replyLink.visible ? replyLink.implicitHeight + 12 : 0

                EmailReply {
                    id: replyLink
                    width: parent.width
                    details: page.messageDetails
                }
            }
        }
    }
}
