import QtQuick
import QtQuick.Controls
import Ostrel

// The account-import dialog, modal over the whole window: its buttons, or a waiting view while
// the mail service is loading (the server imports the account and reports on the email
// channel), with the count of the messages received so far. It closes only by its close
// button, Escape or a click outside; the import goes on.
Popup {
    id: dialog

    objectName: "importDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    ImportEmailAccountModalState {
        id: importState
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.54)
        Accessible.role: Accessible.Button
        Accessible.name: "Dismiss"
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.9; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 75 }
        NumberAnimation { property: "scale"; from: 1; to: 0.9; duration: 75 }
    }

    background: Rectangle {
        radius: 20
        color: Theme.backgroundColor
    }

    contentItem: Loader {
        objectName: "importDialogContent"
        sourceComponent: EmailService.isLoading ? waiting : buttons
    }

    Component {
        id: waiting
        Item {
            objectName: "importWaiting"
            implicitWidth: 320
            implicitHeight: 295
            BusyIndicator {
                id: spinner
                anchors.centerIn: parent
                running: true
                Accessible.name: "Importing the account"
            }
            // The messages received so far; nothing before the first.
            Text {
                objectName: "importProgress"
                anchors.top: spinner.bottom
                anchors.topMargin: 16
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text !== ""
                text: importState.importProgressText(EmailService.importedCount)
                color: Theme.readable(Theme.secondaryTextColor, Theme.backgroundColor)
                font.pixelSize: 14
            }
        }
    }

    Component {
        id: buttons
        Column {
            objectName: "importButtons"
            width: 320
            padding: 20
            spacing: 16

            Item {
                width: 280
                height: closeButton.implicitHeight
                Text {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Add an account"
                    color: Theme.textColor
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                OstrelIconButtonWidget {
                    id: closeButton
                    objectName: "importDialogClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: "\uE8C6"
                    size: 22
                    cursorShape: Qt.PointingHandCursor
                    Accessible.name: "Close"
                    onClicked: dialog.close()
                }
            }

            OstrelBrand {
                anchors.horizontalCenter: parent.horizontalCenter
            }

            SocialMediaLoginButton {
                objectName: "addGmailButton"
                width: 280
                text: "Add Gmail account"
                logoSource: "qrc:/assets/social_media/gmail_logo.svg"
                pressAction: () => importState.addGmailAccount()
            }

            SocialMediaLoginButton {
                objectName: "addHotmailButton"
                width: 280
                text: "Add Hotmail account"
                logoSource: "qrc:/assets/social_media/outlook_logo.svg"
                pressAction: () => importState.showOnlyGmailNotice()
            }
        }
    }
}
