import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// The filled button: `text` on the button colour, after `glyph` when one is given. Pressing runs
// `pressAction`; without one the button is disabled. With `isFullWidth` the text box spans all
// the width the button is given.
AbstractButton {
    id: button

    property string glyph
    property bool isFullWidth: false
    property var pressAction: null

    enabled: typeof pressAction === "function"
    horizontalPadding: 20
    verticalPadding: 10
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
    opacity: enabled ? 1 : 0.45
    Accessible.role: Accessible.Button
    Accessible.name: text

    onClicked: pressAction()

    background: Rectangle {
        radius: 8
        color: Theme.buttonColor
        // Raised: a slightly darker edge under the fill, pressed in while held.
        border.width: button.down ? 0 : 1
        border.color: Qt.darker(Theme.buttonColor, 1.15)
        FocusRing {
            shown: button.visualFocus
        }
    }

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Loader {
            id: content
            anchors.centerIn: parent
            sourceComponent: button.glyph === "" ? renderText : renderButtonWithIcon
        }
    }

    HoverHandler {
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
    }

    Component {
        id: renderText
        Text {
            objectName: "buttonText"
            width: button.isFullWidth ? button.availableWidth : implicitWidth
            text: button.text
            color: Theme.readable(Theme.buttonTextColor, Theme.buttonColor)
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    Component {
        id: renderButtonWithIcon
        Row {
            spacing: 8
            Text {
                objectName: "buttonGlyph"
                anchors.verticalCenter: parent.verticalCenter
                text: button.glyph
                font.family: "OstrelIcons"
                font.pixelSize: 18
                color: Theme.readable(Theme.buttonTextColor, Theme.buttonColor)
            }
            Text {
                objectName: "buttonText"
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                color: Theme.readable(Theme.buttonTextColor, Theme.buttonColor)
                font.pixelSize: 14
            }
        }
    }
}
