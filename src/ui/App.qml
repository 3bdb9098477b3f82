import QtQuick
import QtQuick.Controls
import Ostrel

// The root view: the theme, the page stack that follows the router, and the notices on top.
// A route's page is added to `routeComponents` below, wrapped in the page frame `Layout`.
ApplicationWindow {
    id: root

    property bool isLoggedIn: false
    readonly property AppState appState: rootState

    width: 1400
    height: 900
    // Shown by the window manager once it has been sized for the first screen.
    visible: false
    // The window's own title bar shows no text, but the window manager's lists and screen readers
    // name the window by this.
    title: "Ostrel"
    color: Theme.pageBackgroundColor

    palette.window: Theme.pageBackgroundColor
    palette.windowText: Theme.textColor
    palette.base: Theme.surfaceColor
    palette.alternateBase: Theme.hoverColor
    palette.text: Theme.textColor
    palette.placeholderText: Theme.readable(Theme.secondaryTextColor, Theme.surfaceColor)
    palette.button: Theme.surfaceColor
    palette.buttonText: Theme.textColor
    palette.highlight: Theme.activeColor
    palette.highlightedText: Theme.readable(Theme.buttonTextColor, Theme.activeColor)
    palette.mid: Theme.separatorColor
    palette.dark: Theme.dividerColor

    onClosing: close => {
        // Hidden behind the tray icon, or the program ends when no icon is shown: decided in C++.
        close.accepted = false;
        rootState.handleWindowClose();
    }

    AppState {
        id: rootState
        isLoggedIn: root.isLoggedIn
        windowWidth: root.width
        onImportAccountDialogRequested: importAccountDialog.open()
    }

    // Lives with the window, not with the view that opened it: mail the import brings in
    // rebuilds the mailbox, and the button that asked for the dialog with it.
    ImportEmailAccountModal {
        id: importAccountDialog
    }

    Binding {
        target: Theme
        property: "isLight"
        value: rootState.isLightTheme
    }

    readonly property var routeComponents: ({
        "/login": loginRoute,
        "/emails": emailsRoute,
        "/emails/:id": emailDetailsRoute
    })

    Component {
        id: loginRoute
        Layout {
            page: Component {
                LoginPage {}
            }
        }
    }

    Component {
        id: emailsRoute
        Layout {
            page: Component {
                EmailPage {}
            }
        }
    }

    Component {
        id: emailDetailsRoute
        Layout {
            id: detailsFrame
            page: Component {
                EmailDetailsPage {
                    emailId: detailsFrame.params.id ?? ""
                }
            }
        }
    }

    Component {
        id: unknownRoute
        Layout {}
    }

    function pushRoute(route: string, operation: int) {
        const pattern = RouteService.patternOf(route);
        if (pattern === "")
            console.warn("no page for the route", route);
        const component = root.routeComponents[pattern] ?? unknownRoute;
        pages.push(component, {
            route: route,
            params: RouteService.paramsOf(route)
        }, operation);
    }

    function rebuildPages() {
        pages.clear(StackView.Immediate);
        for (const route of RouteService.stack)
            root.pushRoute(route, StackView.Immediate);
    }

    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent

        // Every route slides in from the right edge and leaves the same way.
        pushEnter: Transition {
            XAnimator {
                from: pages.width
                to: 0
                duration: 300
                easing.type: Easing.OutCubic
            }
        }
        pushExit: Transition {}
        popEnter: Transition {}
        popExit: Transition {
            XAnimator {
                from: 0
                to: pages.width
                duration: 300
                easing.type: Easing.OutCubic
            }
        }
        replaceEnter: pushEnter
        replaceExit: pushExit
    }

    Connections {
        target: RouteService

        function onPushed(route: string) {
            root.pushRoute(route, StackView.PushTransition);
        }
        function onPopped() {
            pages.pop();
        }
        function onReset() {
            root.rebuildPages();
        }
    }

    WindowResizeHandles {
        anchors.fill: parent
        visible: PlatformInfo.isDesktop
    }

    NoticeBanner {
        parent: Overlay.overlay
        anchors.fill: parent
        z: 1000
    }

    Component.onCompleted: {
        RouteService.resetTo(rootState.initialRoute);
        rootState.initState();
    }
}
