import QtQuick
import QtQuick.Controls
import Ostrel

// "Add Account" at the top of its column: opens the account-import dialog over the window.
Item {
    id: area

    function _showModal() {
        const dialog = modal.createObject(Overlay.overlay, {destroyOnClose: true});
        dialog.open();
        return dialog;
    }

    OstrelButton {
        objectName: "addAccountButton"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 16
        width: parent.width - 32
        text: "Add Account"
        isFullWidth: true
        pressAction: () => area._showModal()
    }

    Component {
        id: modal
        ImportEmailAccountModal {}
    }
}
