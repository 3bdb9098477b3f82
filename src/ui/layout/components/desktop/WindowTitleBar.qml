pragma ComponentBehavior: Bound
import QtQuick
import Ostrel

// The window's own title bar: a drag area (double click maximises or restores) and the
// minimise, maximise and close buttons. There is no maximise button on the login screen.
Rectangle {
    id: bar

    property string route: RouteService.currentRoute
    readonly property WindowTitleBarState titleBarState: barState

    implicitHeight: 40
    color: barState.isTransparent ? "transparent" : Theme.surfaceColor

    WindowTitleBarState {
        id: barState
        route: bar.route
    }

    Item {
        id: dragArea
        objectName: "dragArea"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: buttons.left

        DragHandler {
            target: null
            onActiveChanged: {
                if (active)
                    bar.Window.window.startSystemMove();
            }
        }
        TapHandler {
            onDoubleTapped: barState.handleDoubleClick()
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        OstrelIconButtonWidget {
            objectName: "minimizeButton"
            glyph: "\uEA16"
            Accessible.name: qsTr("Minimize")
            cursorShape: Qt.PointingHandCursor
            onClicked: barState.minimizeWindow()
        }
        OstrelIconButtonWidget {
            objectName: "maximizeButton"
            visible: barState.showMaximizeButton
            glyph: "\uE9ED"
            // Turned over, and 2 lower, while the window is maximised.
            glyphRotation: barState.isMaximized ? 180 : 0
            glyphOffsetY: barState.isMaximized ? 2 : 0
            Accessible.name: barState.isMaximized ? qsTr("Restore") : qsTr("Maximize")
            cursorShape: Qt.PointingHandCursor
            onClicked: barState.toggleMaximizeWindow()
        }
        OstrelIconButtonWidget {
            objectName: "closeButton"
            glyph: "\uE8C6"
            Accessible.name: qsTr("Close")
            cursorShape: Qt.PointingHandCursor
            onClicked: barState.closeWindow()
        }
    }
}
