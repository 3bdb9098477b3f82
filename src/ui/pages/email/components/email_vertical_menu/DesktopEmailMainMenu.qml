pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The mailbox menu of the wide layout, top to bottom: the account switcher, the compose button
// and the folder menu.
//
// The switcher shows the selected sender account; its pop-up, built afresh at each opening,
// offers the account import first and then the user's other linked accounts. Choosing one
// closes the pop-up.
Item {
    id: mainMenu

    readonly property DesktopEmailMainMenuState menuState: accountsState

    DesktopEmailMainMenuState {
        id: accountsState
    }

    Column {
        anchors.fill: parent
        anchors.topMargin: 16
        spacing: 16

        AbstractButton {
            id: switcher
            objectName: "accountSwitcher"
            x: 12
            width: parent.width - 24
            implicitHeight: 52
            padding: 6
            text: accountsState.selectedProfile
            Accessible.role: Accessible.ButtonMenu
            Accessible.name: accountsState.selectedProfile === "" ? "Accounts" : "Account " + accountsState.selectedProfile

            onClicked: accounts.opened ? accounts.close() : accounts.open()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }

            background: Rectangle {
                radius: 8
                color: switcher.down || accounts.opened ? Theme.hoverColor : "transparent"
                FocusRing {
                    shown: switcher.visualFocus
                }
            }

            contentItem: Row {
                spacing: 8

                AvatarWidget {
                    anchors.verticalCenter: parent.verticalCenter
                }

                Text {
                    objectName: "selectedProfileText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: switcher.availableWidth - 40 - dropGlyph.width - 2 * parent.spacing
                    text: accountsState.selectedProfile
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.bold: true
                    font.pixelSize: 13
                    color: Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor)
                }

                Text {
                    id: dropGlyph
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\uE82A"
                    font.family: "OstrelIcons"
                    font.pixelSize: 18
                    color: Theme.iconColor
                }
            }

            // The import dialog opens over the window: the pop-up gives way.
            Connections {
                target: switcher.AppState.root
                function onImportAccountDialogRequested() {
                    accounts.close();
                }
            }

            Popup {
                id: accounts
                objectName: "accountsPopup"
                y: switcher.height + 4
                width: Math.max(switcher.width, 240)
                padding: 8
                focus: true
                background: Rectangle {
                    radius: 8
                    color: Theme.surfaceColor
                    border.width: 1
                    border.color: Theme.separatorColor
                }

                contentItem: Column {
                    spacing: 4

                    ImportEmailButton {
                        objectName: "accountsImport"
                        width: accounts.availableWidth
                        // The button below its 16 of top margin, and as much below it.
                        height: 72
                    }

                    Repeater {
                        // Built afresh at each opening.
                        model: accounts.visible ? accountsState.otherAccounts : []

                        delegate: AbstractButton {
                            id: account

                            required property string modelData

                            objectName: "accountEntry"
                            width: accounts.availableWidth
                            implicitHeight: 40
                            padding: 8
                            text: modelData
                            Accessible.role: Accessible.MenuItem
                            Accessible.name: modelData

                            onClicked: {
                                accountsState.chooseAccount(account.modelData);
                                accounts.close();
                            }
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()

                            HoverHandler {
                                id: accountPointer
                                cursorShape: Qt.PointingHandCursor
                            }

                            background: Rectangle {
                                radius: 6
                                color: account.down || accountPointer.hovered ? Theme.hoverColor : "transparent"
                                FocusRing {
                                    shown: account.visualFocus
                                }
                            }

                            contentItem: Text {
                                objectName: "accountEntryText"
                                text: account.modelData
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                font.pixelSize: 13
                                color: Theme.readable(Theme.secondaryTextColor, Theme.hoverColor)
                            }
                        }
                    }
                }
            }
        }

        OstrelComposeButton {
            objectName: "menuComposeButton"
            x: 16
        }

        EmailVerticalMenu {
            objectName: "folderMenu"
            width: parent.width
        }
    }
}
