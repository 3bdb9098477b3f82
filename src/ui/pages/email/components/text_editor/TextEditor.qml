import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Ostrel

// The message body editor: a separator strip, the five style buttons and the editing area, on
// the program's one body document (every editor view shows the same text; see
// TextEditorController). Outside the compose form the strip's top resizes: `implicitHeight`
// follows the dragged height for whoever places the editor.
Item {
    id: editor

    // The editing area's document joins the shared body once the area is complete (completing
    // sets a text edit's document from its own `text`).
    readonly property TextEditorState editorState: TextEditorState {
        cursorPosition: area.cursorPosition
        selectionStart: area.selectionStart
        selectionEnd: area.selectionEnd
    }
    // The compose form keeps the plain strip; elsewhere it resizes.
    readonly property bool resizable: !EmailService.isComposeSelected

    objectName: "textEditor"
    implicitWidth: 400
    implicitHeight: editorState.editorHeight

    // Sets the focus in the editing area.
    function focusText() {
        area.forceActiveFocus();
    }

    component StyleButton: AbstractButton {
        id: styleButton

        property string glyph
        property bool active: false
        property color activeColor

        // A click leaves the keyboard (and the selection) in the editing area, and Tab passes
        // the strip by: typing after Tab goes into the text, not into a style. Shift+Tab from
        // the text walks the strip back, Tab walks it forward into the text again.
        focusPolicy: Qt.NoFocus
        padding: 4
        Accessible.role: Accessible.Button
        Accessible.name: ToolTip.text
        ToolTip.visible: hovered || visualFocus
        ToolTip.delay: 500

        background: Item {
            FocusRing {
                shown: styleButton.visualFocus
            }
        }
        contentItem: Text {
            objectName: "glyph"
            text: styleButton.glyph
            font.family: "OstrelIcons"
            font.pixelSize: 20
            color: styleButton.active ? styleButton.activeColor : Theme.iconColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
    }

    Item {
        id: strip
        objectName: "editorSeparator"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 15

        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 0.5
            color: Theme.dividerColor
        }

        MouseArea {
            id: resizeArea

            // The drag in window coordinates: the strip itself moves as the editor grows.
            property real lastY: 0

            objectName: "resizeArea"
            anchors.fill: parent
            enabled: editor.resizable
            hoverEnabled: true
            cursorShape: editor.resizable && editor.editorState.isResizeHovered ? Qt.SizeVerCursor : Qt.ArrowCursor
            onPressed: mouse => lastY = mapToItem(null, mouse.x, mouse.y).y
            onPositionChanged: mouse => {
                if (pressed) {
                    const y = mapToItem(null, mouse.x, mouse.y).y;
                    editor.editorState.dragBy(y - lastY, Screen.height);
                    lastY = y;
                } else {
                    editor.editorState.hoverMoved(mouse.y);
                }
            }
            onEntered: editor.editorState.hoverMoved(mouseY)
            onExited: editor.editorState.hoverLeft()
        }
    }

    Flow {
        id: toolbar
        objectName: "editorToolbar"
        anchors.top: strip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 4

        StyleButton {
            id: boldButton
            objectName: "boldButton"
            KeyNavigation.tab: italicButton
            // Back out of the strip: to whatever comes before the editor.
            Keys.onBacktabPressed: editor.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            glyph: "\uEB25"
            ToolTip.text: "Bold"
            active: editor.editorState.isBold
            activeColor: editor.editorState.activeColor
            onClicked: editor.editorState.toggleBold()
        }
        StyleButton {
            id: italicButton
            objectName: "italicButton"
            KeyNavigation.tab: underlineButton
            KeyNavigation.backtab: boldButton
            glyph: "\uEB26"
            ToolTip.text: "Italic"
            active: editor.editorState.isItalic
            activeColor: editor.editorState.activeColor
            onClicked: editor.editorState.toggleItalic()
        }
        StyleButton {
            id: underlineButton
            objectName: "underlineButton"
            KeyNavigation.tab: backgroundButton
            KeyNavigation.backtab: italicButton
            glyph: "\uEB27"
            ToolTip.text: "Underline"
            active: editor.editorState.isUnderline
            activeColor: editor.editorState.activeColor
            onClicked: editor.editorState.toggleUnderline()
        }
        StyleButton {
            id: backgroundButton
            objectName: "backgroundColorButton"
            KeyNavigation.tab: clearButton
            KeyNavigation.backtab: underlineButton
            glyph: "\uE8DD"
            ToolTip.text: "Background Color"
            active: editor.editorState.hasBackgroundColor
            activeColor: editor.editorState.activeColor
            onClicked: colorChooser.open()
        }
        StyleButton {
            id: clearButton
            objectName: "clearFormattingButton"
            KeyNavigation.tab: area
            KeyNavigation.backtab: backgroundButton
            glyph: "\uE937"
            ToolTip.text: "Clear formatting"
            onClicked: editor.editorState.clearFormatting()
        }
    }

    Popup {
        id: colorChooser
        objectName: "colorChooser"
        parent: backgroundButton
        y: backgroundButton.height + 4
        padding: 8
        focus: true
        onOpened: swatches.children[0].forceActiveFocus(Qt.TabFocusReason)
        onClosed: area.forceActiveFocus()

        background: Rectangle {
            radius: 8
            color: Theme.surfaceColor
            border.width: 1
            border.color: Theme.borderColor
        }

        contentItem: Grid {
            id: swatches
            columns: 3
            spacing: 6

            Repeater {
                model: editor.editorState.backgroundColors

                AbstractButton {
                    id: swatch

                    required property var modelData

                    objectName: "swatch" + modelData.name
                    width: 28
                    height: 28
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.delay: 500
                    ToolTip.text: modelData.name
                    onClicked: {
                        editor.editorState.setBackgroundColor(modelData.color);
                        colorChooser.close();
                    }

                    background: Rectangle {
                        radius: 4
                        color: swatch.modelData.color
                        border.width: 1
                        border.color: Theme.borderColor

                        // "None": a struck-out square.
                        Rectangle {
                            anchors.centerIn: parent
                            visible: swatch.modelData.color.a === 0
                            width: parent.width * 1.2
                            height: 1.5
                            rotation: -45
                            color: Theme.iconColor
                        }
                        FocusRing {
                            shown: swatch.visualFocus
                        }
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                }
            }
        }
    }

    ScrollView {
        id: scroller
        objectName: "editorScroller"
        anchors.top: toolbar.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        TextArea {
            id: area
            objectName: "editorArea"
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            // The selection stays while a style button is pressed.
            persistentSelection: true
            leftPadding: 20
            rightPadding: 20
            color: Theme.textColor
            selectionColor: Qt.rgba(Theme.indicatorColor.r, Theme.indicatorColor.g, Theme.indicatorColor.b, 0.5)
            selectedTextColor: Theme.textColor
            font.pixelSize: 14
            background: null
            Accessible.name: "Message body"
            Component.onCompleted: editor.editorState.textDocument = area.textDocument
            cursorDelegate: Rectangle {
                objectName: "editorCursor"
                width: 2
                color: Theme.indicatorColor
                visible: area.activeFocus && area.selectionStart === area.selectionEnd
            }

            // Tab leaves the body as it leaves any field (a mail body needs no tab stops);
            // Shift+Tab goes back into the style strip, which Tab itself passes by.
            Keys.onTabPressed: area.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: clearButton.forceActiveFocus(Qt.BacktabFocusReason)
            Keys.onPressed: event => {
                if (event.matches(StandardKey.Bold))
                    editor.editorState.toggleBold();
                else if (event.matches(StandardKey.Italic))
                    editor.editorState.toggleItalic();
                else if (event.matches(StandardKey.Underline))
                    editor.editorState.toggleUnderline();
                else
                    return;
                event.accepted = true;
            }
        }
    }
}
