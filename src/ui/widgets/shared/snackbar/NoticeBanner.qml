pragma ComponentBehavior: Bound
import QtQuick
import Ostrel

// The notice at the top of the window: it slides in from above, stays, and slides out again,
// a second each way. A tap or a sideways swipe closes it. Only the notice itself takes input;
// the page around it stays usable.
Item {
    id: banner

    NoticeBannerState {
        id: notice
        onNoticeChanged: card.swipeOffset = 0
    }

    Rectangle {
        id: card
        objectName: "noticeCard"

        property real swipeOffset: 0
        readonly property real swipeDistance: width / 3

        visible: notice.active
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

            x: notice.centered ? (card.width - width) / 2 : notice.padding
            y: notice.padding
            spacing: notice.iconSpacing

            Text {
                id: icon
                objectName: "noticeIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: notice.glyph !== ""
                text: notice.glyph
                font.family: "OstrelIcons"
                font.pixelSize: notice.textSize + 5
                color: "white"
            }

            Text {
                objectName: "noticeText"
                anchors.verticalCenter: parent.verticalCenter
                width: notice.centered ? Math.min(implicitWidth, content.textRoom) : content.textRoom
                // An empty notice keeps the height of one line.
                height: Math.max(implicitHeight, lineMetrics.height)
                text: notice.text
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: notice.textSize
                font.weight: notice.mediumWeight ? Font.Medium : Font.Normal
                horizontalAlignment: notice.centered ? Text.AlignHCenter : Text.AlignLeft
                verticalAlignment: Text.AlignVCenter

                FontMetrics {
                    id: lineMetrics
                    font.pixelSize: notice.textSize
                }
            }
        }
    }
}
