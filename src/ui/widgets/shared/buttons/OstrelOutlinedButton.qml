import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The outlined button: a border in the active colour, filled with it while hovered. Pressing
// runs `pressAction`; without one, or while `isLoading`, presses are ignored. While loading the
// content turns transparent under a small spinner and entering no longer shows the hover look
// (leaving still clears it).
Item {
    id: outlined

    property string text
    property string glyph
    property var pressAction: null
    property bool isLoading: false
    property bool isHovered: false
    readonly property AbstractButton button: control

    implicitWidth: control.implicitWidth
    implicitHeight: control.implicitHeight

    // Outside the button, so that leaving is seen even while the button is disabled.
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: {
            if (!hovered)
                outlined.isHovered = false;
            else if (!outlined.isLoading)
                outlined.isHovered = true;
        }
    }

    AbstractButton {
        id: control
        objectName: "outlinedButtonControl"

        anchors.fill: parent
        enabled: typeof outlined.pressAction === "function" && !outlined.isLoading
        text: outlined.text
        horizontalPadding: 20
        verticalPadding: 10
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
        Accessible.role: Accessible.Button
        Accessible.name: outlined.text

        readonly property color contentColor: Theme.readable(outlined.isHovered ? Theme.textColor : Theme.secondaryTextColor, outlined.isHovered ? Theme.activeColor : Theme.surfaceColor)

        onClicked: outlined.pressAction()

        background: Rectangle {
            radius: 8
            color: outlined.isHovered ? Theme.activeColor : Theme.surfaceColor
            border.width: 1
            border.color: Theme.activeColor
            FocusRing {
                shown: control.visualFocus
            }
        }

        contentItem: Item {
            implicitWidth: content.implicitWidth
            implicitHeight: content.implicitHeight

            Row {
                id: content
                objectName: "outlinedButtonContent"
                anchors.centerIn: parent
                spacing: 8
                opacity: outlined.isLoading ? 0 : 1

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: outlined.glyph !== ""
                    text: outlined.glyph
                    font.family: "OstrelIcons"
                    font.pixelSize: 18
                    color: control.contentColor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: outlined.text
                    font.pixelSize: 14
                    color: control.contentColor
                }
            }

            BusyIndicator {
                objectName: "outlinedButtonSpinner"
                anchors.centerIn: parent
                width: 20
                height: 20
                padding: 0
                visible: outlined.isLoading
                running: outlined.isLoading
                palette.dark: Theme.activeColor
            }
        }
    }
}
