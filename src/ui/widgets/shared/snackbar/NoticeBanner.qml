pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The notice at the top of the window: it slides in from above, stays, and slides out again,
// a second each way. A tap or a sideways swipe closes it. A notice that offers an action ("Undo")
// shows it as a button after the text; pressing it runs the action and closes the notice. Only
// the notice itself takes input; the page around it stays usable.
Item {
    id: banner

    NoticeBannerState {
        id: notice
        onNoticeChanged: {
            card.swipeOffset = 0;
            if (notice.active)
                notice.announce(card);
        }
    }

    Rectangle {
        id: card
        objectName: "noticeCard"

        property real swipeOffset: 0
        // White reads at 2.8:1 to 3.7:1 on the notices' green, blue and red: the nearest
        // readable role instead.
        readonly property color textColor: Theme.readable("white", notice.backgroundColor)
        readonly property real swipeDistance: width / 3

        visible: notice.active
        // Screen readers hear a notice as it comes: an alert, named by its text (the "Undo"
        // button is its child).
        Accessible.role: Accessible.AlertMessage
        Accessible.name: notice.text
        width: Math.min(notice.maxWidth, banner.width - notice.marginLeft - notice.marginRight)
        height: content.implicitHeight + 2 * notice.padding
        x: (banner.width - width) / 2 + swipeOffset
        y: notice.shown ? notice.marginTop : -height - notice.marginTop
        opacity: 1 - Math.min(Math.abs(swipeOffset) / width, 0.6)
        radius: notice.cornerRadius
        color: notice.backgroundColor

        Behavior on y {
            NumberAnimation {
                duration: notice.transitionMs
                easing.type: Easing.OutCirc
            }
        }

        TapHandler {
            onTapped: notice.dismiss()
        }

        DragHandler {
            target: null
            yAxis.enabled: false
            onTranslationChanged: card.swipeOffset = translation.x
            onActiveChanged: {
                if (active)
                    return;
                if (Math.abs(card.swipeOffset) > card.swipeDistance)
                    notice.dismiss();
                else
                    card.swipeOffset = 0;
            }
        }

        // Error notices are the text alone, left-aligned; the others centre the icon and the
        // text together.
        Row {
            id: content

            readonly property real textRoom: card.width - 2 * notice.padding
                                             - (icon.visible ? icon.implicitWidth + spacing : 0)
                                             - (action.visible ? action.implicitWidth + spacing + 12 : 0)

            x: notice.centered ? (card.width - width) / 2 : notice.padding
            y: notice.padding
            spacing: notice.iconSpacing

            Text {
                id: icon
                objectName: "noticeIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: notice.glyph !== ""
                text: notice.glyph
                textFormat: Text.PlainText
                font.family: "OstrelIcons"
                font.pixelSize: notice.textSize + 5
                color: card.textColor
            }

            Text {
                objectName: "noticeText"
                anchors.verticalCenter: parent.verticalCenter
                width: notice.centered ? Math.min(implicitWidth, content.textRoom) : content.textRoom
                // An empty notice keeps the height of one line.
                height: Math.max(implicitHeight, lineMetrics.height)
                text: notice.text
                // Server text (an "error" event's message) is shown as it comes, never as markup:
                // rich text would load the images it names from anywhere.
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: card.textColor
                font.pixelSize: notice.textSize
                font.weight: notice.mediumWeight ? Font.Medium : Font.Normal
                horizontalAlignment: notice.centered ? Text.AlignHCenter : Text.AlignLeft
                verticalAlignment: Text.AlignVCenter

                FontMetrics {
                    id: lineMetrics
                    font.pixelSize: notice.textSize
                }
            }

            Item {
                width: 12 - content.spacing
                height: 1
                visible: action.visible
            }

            AbstractButton {
                id: action
                objectName: "noticeAction"
                anchors.verticalCenter: parent.verticalCenter
                visible: notice.actionLabel !== ""
                text: notice.actionLabel
                padding: 4
                Accessible.role: Accessible.Button
                Accessible.name: text

                onClicked: notice.triggerAction()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                contentItem: Text {
                    text: action.text
                    textFormat: Text.PlainText
                    color: card.textColor
                    font.pixelSize: notice.textSize
                    font.weight: Font.Bold
                    font.underline: action.hovered
                }

                background: Item {
                    FocusRing {
                        shown: action.visualFocus
                        border.color: card.textColor
                    }
                }

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}
