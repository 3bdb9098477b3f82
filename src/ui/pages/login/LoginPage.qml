import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The login screen ("/login"): the sign-in form, or the waiting view while a sign-in runs in
// the browser (the user service's `isLoading`), or while the system keychain asks the user in a
// window of its own before it keeps the session (on a fresh desktop: the password of a new
// keyring), with a button that gives that wait up. On desktop the window's title bar sits on top
// of all three; this route's frame has none of its own below 1024.
Rectangle {
    id: page

    color: Theme.backgroundColor

    LoginPageState {
        id: loginState
    }

    Loader {
        id: titleBar
        objectName: "loginTitleBar"
        width: parent.width
        height: item ? (item as Item).implicitHeight : 0
        active: PlatformInfo.isDesktop
        sourceComponent: WindowTitleBar {
            route: "/login"
        }
    }

    Loader {
        id: content
        objectName: "loginContent"
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(400, page.width)
        sourceComponent: SharedPreferencesService.waitingForKeychain ? keychainWait
                                                                     : UserService.isLoading ? waiting : form
    }

    Component {
        id: keychainWait
        LoginLoading {
            objectName: "keychainWait"
            message: "Waiting for the system keychain. It may ask you for a password in a window of its own."
            cancelable: true
            onCancelRequested: SharedPreferencesService.cancelKeychainWait()
        }
    }

    Component {
        id: waiting
        LoginLoading {
            objectName: "loginLoading"
        }
    }

    Component {
        id: form
        Flickable {
            objectName: "loginForm"
            contentHeight: fields.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: fields
                x: 24
                width: parent.width - 48
                spacing: 14
                bottomPadding: 24

                OstrelBrand {
                    anchors.horizontalCenter: parent.horizontalCenter
                    logoSize: 48
                    topPadding: 40
                    bottomPadding: 32
                }

                OstrelInput {
                    objectName: "emailInput"
                    width: parent.width
                    labelText: "Email"
                    isBordered: true
                    onEdited: text => loginState.handleInputChange(text)
                }

                OstrelInput {
                    objectName: "passwordInput"
                    width: parent.width
                    labelText: "Password"
                    isPassword: true
                    isBordered: true
                    onEdited: text => loginState.handleInputChange(text)
                }

                OstrelButton {
                    objectName: "signInButton"
                    width: parent.width
                    text: "Sign In"
                    isFullWidth: true
                    pressAction: () => loginState.showOnlyGmailNotice()
                }

                Row {
                    id: divider
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 60
                        height: 1
                        color: Theme.dividerColor
                    }
                    Text {
                        text: "Or sign in with"
                        color: Theme.readable(Theme.secondaryTextColor, Theme.backgroundColor)
                        font.pixelSize: 13
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 60
                        height: 1
                        color: Theme.dividerColor
                    }
                }

                SocialMediaLoginButton {
                    objectName: "gmailSignInButton"
                    width: parent.width
                    text: "Sign in with Gmail"
                    logoSource: "qrc:/assets/social_media/gmail_logo.svg"
                    backgroundColor: "transparent"
                    pressAction: () => loginState.handleGmailSignIn()
                }

                SocialMediaLoginButton {
                    objectName: "outlookSignInButton"
                    width: parent.width
                    text: "Sign in with Outlook"
                    logoSource: "qrc:/assets/social_media/outlook_logo.svg"
                    backgroundColor: "transparent"
                    pressAction: () => loginState.showOnlyGmailNotice()
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Don’t have an account?"
                        color: Theme.textColor
                        font.pixelSize: 14
                    }
                    AbstractButton {
                        id: signUp
                        objectName: "signUpLink"
                        anchors.verticalCenter: parent.verticalCenter
                        text: " Sign Up"
                        Accessible.name: "Sign Up"
                        onClicked: loginState.showOnlyGmailNotice()
                        contentItem: Text {
                            text: signUp.text
                            color: Theme.readable(Theme.activeColor, Theme.backgroundColor)
                            font.pixelSize: 14
                            font.underline: signUp.hovered || signUp.visualFocus
                        }
                        background: FocusRing {
                            shown: signUp.visualFocus
                        }
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                    }
                }
            }
        }
    }
}
