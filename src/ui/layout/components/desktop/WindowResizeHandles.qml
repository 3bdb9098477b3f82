pragma ComponentBehavior: Bound
import QtQuick

// A frameless window has no system border to resize by: thin strips along the edges and
// corners start the platform's resize while the window may be resized.
Item {
    id: handles

    readonly property int grip: 5
    readonly property bool enabledNow: Window.window !== null
                                       && Window.visibility !== Window.Maximized
                                       && Window.visibility !== Window.FullScreen
                                       && (Window.window.minimumWidth !== Window.window.maximumWidth
                                           || Window.window.minimumHeight !== Window.window.maximumHeight)

    // The grips stop taking the mouse while the window may not be resized.
    enabled: enabledNow

    component Grip: MouseArea {
        required property int edges
        acceptedButtons: Qt.LeftButton
        onPressed: Window.window.startSystemResize(edges)
    }

    Grip {
        edges: Qt.LeftEdge
        cursorShape: Qt.SizeHorCursor
        x: 0; y: handles.grip; width: handles.grip; height: handles.height - 2 * handles.grip
    }
    Grip {
        edges: Qt.RightEdge
        cursorShape: Qt.SizeHorCursor
        x: handles.width - handles.grip; y: handles.grip; width: handles.grip; height: handles.height - 2 * handles.grip
    }
    Grip {
        edges: Qt.TopEdge
        cursorShape: Qt.SizeVerCursor
        x: handles.grip; y: 0; width: handles.width - 2 * handles.grip; height: handles.grip
    }
    Grip {
        edges: Qt.BottomEdge
        cursorShape: Qt.SizeVerCursor
        x: handles.grip; y: handles.height - handles.grip; width: handles.width - 2 * handles.grip; height: handles.grip
    }
    Grip {
        edges: Qt.TopEdge | Qt.LeftEdge
        cursorShape: Qt.SizeFDiagCursor
        x: 0; y: 0; width: handles.grip; height: handles.grip
    }
    Grip {
        edges: Qt.BottomEdge | Qt.RightEdge
        cursorShape: Qt.SizeFDiagCursor
        x: handles.width - handles.grip; y: handles.height - handles.grip; width: handles.grip; height: handles.grip
    }
    Grip {
        edges: Qt.TopEdge | Qt.RightEdge
        cursorShape: Qt.SizeBDiagCursor
        x: handles.width - handles.grip; y: 0; width: handles.grip; height: handles.grip
    }
    Grip {
        edges: Qt.BottomEdge | Qt.LeftEdge
        cursorShape: Qt.SizeBDiagCursor
        x: 0; y: handles.height - handles.grip; width: handles.grip; height: handles.grip
    }
}
