import QtQuick
import Ostrel

// "Add Account" at the top of its column: opens the account-import dialog over the window.
Item {
    id: area

    function _showModal() {
        area.AppState.root?.showImportAccountDialog();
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
}
