import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The message actions: "Reply", "Forward", and "Move to" with a menu of the folders the message
// is not in (built as it opens).
Row {
    id: items

    required property EmailDetailsState details

    spacing: 16

    OstrelIconButtonWidget {
        objectName: "replyButton"
        glyph: "\uEACF"
        size: 20
        text: "Reply"
        cursorShape: Qt.PointingHandCursor
        onClicked: items.details.reply()
    }

    OstrelIconButtonWidget {
        objectName: "forwardButton"
        glyph: "\uE964"
        size: 20
        text: "Forward"
        cursorShape: Qt.PointingHandCursor
        onClicked: items.details.forward()
    }

    OstrelIconButtonWidget {
        id: moveButton
        objectName: "moveToButton"
        glyph: "\uE952"
        size: 20
        text: "Move to"
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            moveMenu.emailId = items.details.emailId;
            moveMenu.targets = items.details.moveTargets();
            moveMenu.popup(moveButton, 0, moveButton.height);
        }

        Menu {
            id: moveMenu
            objectName: "moveToMenu"

            // The message the menu was opened for, and its entries then.
            property string emailId
            property var targets: []

            // Kept inside the window when the button sits at its edge.
            margins: 8

            background: Rectangle {
                implicitWidth: 160
                color: Theme.surfaceColor
                border.color: Theme.separatorColor
                radius: 6
            }

            Instantiator {
                model: moveMenu.targets
                onObjectAdded: (index, object) => moveMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => moveMenu.removeItem(object)
                delegate: MenuItem {
                    id: entry
                    required property var modelData
                    objectName: "moveTo" + modelData.label
                    text: modelData.label
                    onTriggered: items.details.moveTo(moveMenu.emailId, modelData.action)
                    contentItem: Row {
                        spacing: 10
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.glyph
                            font.family: "OstrelIcons"
                            font.pixelSize: 18
                            color: entry.highlighted ? Theme.activeColor : Theme.iconColor
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.text
                            font.pixelSize: 14
                            color: Theme.readable(entry.highlighted ? Theme.activeColor : Theme.textColor, Theme.hoverColor)
                        }
                    }
                    background: Rectangle {
                        color: entry.highlighted ? Theme.hoverColor : "transparent"
                    }
                }
            }
        }
    }
}
