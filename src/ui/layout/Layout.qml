import QtQuick
import QtQuick.Controls
import Ostrel

// The frame around every route's page: which bars surround it follows the window's width and
// the route (LayoutState holds the table). `page` is the route's page; it fills what the bars
// leave free.
Item {
    id: frame

    property string route
    property var params: ({})
    property Component page
    readonly property LayoutState layoutState: frameState

    // A message's own page takes the keyboard once it is on top, however it was reached (a row,
    // the reply link, going back), so that Escape leaves it: the page stack hands the keyboard to
    // the frame, which would keep it.
    StackView.onActivated: if (frameState.isEmailDetails)
        Qt.callLater(() => body.item?.forceActiveFocus())

    LayoutState {
        id: frameState
        route: frame.route
        screenWidth: frame.Window.width
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackgroundColor
    }

    // The bars take the height of what they hold, and none once they are switched off (a Loader
    // would otherwise keep the size of its last item).
    Loader {
        id: topBar
        objectName: "topBar"
        anchors.top: parent.top
        width: parent.width
        height: item ? (item as Item).implicitHeight : 0
        active: frameState.showTopBar
        sourceComponent: TopNavbar {
            showTitleBar: frameState.isDesktop
            route: frame.route
        }
    }

    Loader {
        id: titleBar
        objectName: "titleBar"
        anchors.top: topBar.bottom
        width: parent.width
        height: item ? (item as Item).implicitHeight : 0
        active: frameState.showTitleBar
        sourceComponent: WindowTitleBar {
            route: frame.route
        }
    }

    // renderBody: on a narrow "/emails" the page sits under the folder tabs.
    Loader {
        id: body
        objectName: "body"
        anchors.top: titleBar.bottom
        anchors.bottom: bottomBar.top
        width: parent.width
        sourceComponent: frameState.wrapInInboxBar ? inboxBody : frame.page
    }

    Component {
        id: inboxBody
        InboxMainNavBar {
            child: frame.page
        }
    }

    Loader {
        id: bottomBar
        objectName: "bottomBar"
        anchors.bottom: parent.bottom
        width: parent.width
        height: item ? (item as Item).implicitHeight : 0
        active: frameState.showBottomBar
        sourceComponent: BottomNavBar {}
    }

    Loader {
        id: composeButton
        objectName: "composeButton"
        anchors.right: parent.right
        anchors.bottom: bottomBar.top
        anchors.margins: 16
        active: frameState.showComposeButton
        sourceComponent: OstrelComposeButton {}
    }

    // The narrow mailbox shows the open compose form in a sheet; the wide one in its pane. The
    // form is the mail service's draft, so the window crossing the narrow width moves it from one
    // to the other as it is. Dismissing the sheet closes the form.
    readonly property bool composeInSheet: frameState.showComposeButton && EmailService.isComposeSelected
    onComposeInSheetChanged: composeInSheet ? composeSheet.open() : composeSheet.close()
    Component.onCompleted: if (composeInSheet) composeSheet.open()

    BottomSheet {
        id: composeSheet
        objectName: "composeSheet"
        onClosed: if (frame.composeInSheet) EmailService.setIsComposeSelected(false)
        content: Component {
            DraftForm {}
        }
    }
}
