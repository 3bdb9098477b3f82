import QtQuick
import QtQuick.Controls.Basic
import Ostrel

// A form text field with a floating label and, for passwords, an eye that shows or hides the
// text.
//
// The text lives in a controller, any object with a `text` property: the `controller` given by
// the owner (its text is shown, `initialValue` is ignored), or one of the field's own holding
// `initialValue`. The field writes every edit back to it and follows the owner's changes to it.
// The controller is the owner's object and lives as long as the owner keeps it; the field keeps
// no reference once it is gone.
//
// `validator` is the form's check (text -> error message, or empty/null when fine); the form
// calls validate() and the message shows under the field until an edit makes it pass.
FocusScope {
    id: input

    property string labelText
    property bool autofocus: false
    property bool isPassword: false
    property bool isBordered: false
    property string initialValue
    property var controller: null
    property var validator: null

    readonly property alias text: field.text
    // The controller in use, chosen once as the field starts.
    property var myController: null
    property bool isObscured: false
    property string errorText

    // Each change made by the user, with the new text.
    signal edited(string text)

    function handleShowPasswordClick() {
        isObscured = !isObscured;
    }

    // Runs the validator on the text; true when it passes.
    function validate(): bool {
        const message = typeof validator === "function" ? validator(field.text) : null;
        errorText = message ? String(message) : "";
        return errorText === "";
    }

    implicitWidth: 280
    implicitHeight: frame.height + (errorLabel.visible ? errorLabel.implicitHeight + 4 : 0)

    QtObject {
        id: ownController
        property string text
    }

    // The label and the initial value are read once: later changes leave a shown field alone.
    property string shownLabel
    Component.onCompleted: {
        shownLabel = labelText;
        if (controller) {
            myController = controller;
        } else {
            ownController.text = initialValue;
            myController = ownController;
        }
        field.text = myController.text ?? "";
        isObscured = isPassword;
        if (autofocus)
            field.forceActiveFocus();
    }

    Connections {
        target: input.myController
        ignoreUnknownSignals: true
        function onTextChanged() {
            const text = input.myController.text ?? "";
            if (field.text !== text)
                field.text = text;
        }
    }

    Rectangle {
        id: frame
        objectName: "inputFrame"
        width: parent.width
        height: 52
        radius: 8
        color: input.isBordered ? Theme.surfaceColor : "transparent"
        border.width: input.isBordered ? 1 : 0
        border.color: Theme.borderColor

        FocusRing {
            shown: field.activeFocus
        }

        Text {
            id: label
            objectName: "inputLabel"
            readonly property bool floating: field.activeFocus || field.text !== ""
            x: field.leftPadding
            y: floating ? 6 : (frame.height - height) / 2
            text: input.shownLabel
            font.pixelSize: floating ? 11 : 14
            font.weight: floating ? Font.Medium : Font.Normal
            color: floating ? Theme.readableApart(Theme.selectedColor, Theme.surfaceColor, Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor))
                            : Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor)
        }

        TextField {
            id: field
            objectName: "inputField"
            anchors.left: parent.left
            anchors.right: eye.visible ? eye.left : parent.right
            anchors.bottom: parent.bottom
            height: parent.height
            leftPadding: 12
            rightPadding: 12
            topPadding: 20
            bottomPadding: 6
            focus: true
            echoMode: input.isObscured ? TextInput.Password : TextInput.Normal
            color: Theme.textColor
            selectionColor: Theme.activeColor
            selectedTextColor: Theme.readable(Theme.buttonTextColor, Theme.activeColor)
            font.pixelSize: 14
            Accessible.name: input.shownLabel
            background: null
            cursorDelegate: Rectangle {
                width: 2
                color: Theme.activeColor
                visible: field.cursorVisible
            }

            onTextEdited: {
                if (input.myController)
                    input.myController.text = field.text;
                if (input.errorText !== "")
                    input.validate();
                input.edited(field.text);
            }
        }

        AbstractButton {
            id: eye
            objectName: "passwordEye"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: input.isPassword
            padding: 4
            Accessible.role: Accessible.Button
            Accessible.name: input.isObscured ? "Show password" : "Hide password"

            onClicked: input.handleShowPasswordClick()

            background: Item {
                FocusRing {
                    shown: eye.visualFocus
                }
            }
            contentItem: Text {
                objectName: "passwordEyeGlyph"
                text: input.isObscured ? "\uE93D" : "\uE93E"
                font.family: "OstrelIcons"
                font.pixelSize: 20
                color: Theme.iconColor
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }

    Text {
        id: errorLabel
        objectName: "inputError"
        anchors.top: frame.bottom
        anchors.topMargin: 4
        x: 12
        width: parent.width - 24
        visible: input.errorText !== ""
        text: input.errorText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.readable(Theme.selectedColor, Theme.backgroundColor)
    }
}
