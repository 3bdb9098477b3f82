/*
 * Moves the program between the login screen and the mailbox and keeps the window in step. A
 * sign-in or an ended session first replaces the router's stack, then starts a window change that
 * nobody waits for; a failed sign-in changes neither. Moves and resizes of the window restart a
 * timer, and its timeout saves the geometry unless the login screen is showing. initState has to
 * run once this object sits inside a window, because a window not found then is not watched.
 */
#include "ui/AppState.h"

#include "domain/system/Routes.h"
#include "platform/async/Detached.h"
#include "platform/navigation/Router.h"
#include "platform/notify/DesktopNotifier.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"
#include "platform/window/WindowManager.h"
#include "ui/routes/RouteTable.h"
#include "ui/utils/Breakpoints.h"
#include "ui/utils/SystemTray.h"
#include "ui/utils/WindowSizes.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace {

// The window that shows `object`, a view or a state inside one.
QWindow *windowOf(QObject *object)
{
    QWindow *window = nullptr;
    // Climbs the parents until one yields a window. An item that is in no window yet gives null,
    // and the climb goes on from its parent.
    for (; object && !window; object = object->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(object))
            window = item->window();
        else
            window = qobject_cast<QWindow *>(object);
    }
    return window;
}

void applyWindowMoment(window_sizes::Moment moment, const QString &what)
{
    if (!isDesktopPlatform())
        return;
    // Without a registered window manager the moment is skipped silently. The work is detached, so
    // callers go on before the window has changed.
    if (WindowManager *windowManager = ServiceRegistry::instance().tryFind<WindowManager>())
        startDetached(window_sizes::applyMoment(*windowManager, moment), what);
}

} // namespace

AppStateAttached::AppStateAttached(QObject *attachee)
    : QObject(attachee)
    , m_attachee(attachee)
{
}

AppState *AppStateAttached::root() const
{
    return AppState::of(m_attachee);
}

AppState::AppState(QObject *parent)
    : QObject(parent)
{
    // Looked up once, here: a session service registered after this object is made would never
    // reach these slots.
    if (auto *session = ServiceRegistry::instance().tryFind<SessionService>()) {
        connect(session, &SessionService::signedIn, this, &AppState::onSignedIn);
        connect(session, &SessionService::sessionEnded, this, &AppState::onSessionEnded);
    }
    // Starting a running timer begins its wait again, so a drag with steps less than 500 ms apart
    // leads to one timeout, after its last step.
    m_geometrySettled.setSingleShot(true);
    m_geometrySettled.setInterval(500);
    connect(&m_geometrySettled, &QTimer::timeout, this, &AppState::rememberMailboxGeometry);
}

AppStateAttached *AppState::qmlAttachedProperties(QObject *attachee)
{
    // The attachee becomes the parent and deletes this object with itself, which is why a raw
    // pointer back to it is enough.
    return new AppStateAttached(attachee);
}

AppState *AppState::of(QObject *view)
{
    QWindow *window = windowOf(view);
    // The root view declares its state inside the window (the state ends up a child of the
    // window's content item).
    return window ? window->findChild<AppState *>() : nullptr;
}

QString AppState::initialRoute() const
{
    return m_isLoggedIn ? routes::emails : routes::login;
}

void AppState::setIsLoggedIn(bool loggedIn)
{
    if (m_isLoggedIn == loggedIn)
        return;
    m_isLoggedIn = loggedIn;
    // initialRoute is derived from this flag and shares its signal, so bindings to it are read
    // again too.
    Q_EMIT isLoggedInChanged();
}

void AppState::setWindowWidth(double width)
{
    if (m_windowWidth == width)
        return;
    m_windowWidth = width;
    Q_EMIT windowWidthChanged();
    // A message's own page is the narrow layout's: widened, the window goes back to the mailbox,
    // whose pane shows the message still selected.
    Router *router = ServiceRegistry::instance().tryFind<Router>();
    if (!router || is_laptop::down(width))
        return;
    // Stops at the first route that is not pushed over the mailbox, and never takes the last entry
    // off the stack.
    while (router->stack().size() > 1 && route_table::isPushedOverMailbox(router->currentRoute()))
        router->back();
}

void AppState::initState()
{
    startDetached(initAsyncState(), QStringLiteral("app start"));
    if (isDesktopPlatform())
        watchMailboxGeometry(windowOf(this));
}

QCoro::Task<> AppState::initAsyncState()
{
    if (!isDesktopPlatform())
        co_return;
    using window_sizes::Moment;
    applyWindowMoment(m_isLoggedIn ? Moment::StartOnMailbox : Moment::StartOnLogin,
                      QStringLiteral("window size for the first screen"));
    co_await ServiceRegistry::instance().find<DesktopNotifier>().setup(QStringLiteral("Ostrel"),
                                                                       QStringLiteral("requireCreate"));
}

void AppState::showScreen(const QString &route)
{
    // Top-level screens replace the stack: nothing of the screen left stays hidden under it.
    if (Router *router = ServiceRegistry::instance().tryFind<Router>())
        router->showOnly(route);
}

void AppState::onSignedIn()
{
    showScreen(routes::emails);
    applyWindowMoment(window_sizes::Moment::SignedIn, QStringLiteral("window for the mailbox after sign-in"));
}

void AppState::onSessionEnded(SessionService::EndReason reason)
{
    using window_sizes::Moment;
    switch (reason) {
    case SessionService::EndReason::SignInFailed:
        // The login screen is already shown: it stays for the next attempt.
        return;
    case SessionService::EndReason::SignedOut:
        showScreen(routes::login);
        applyWindowMoment(Moment::SignedOut, QStringLiteral("window for the login screen after logout"));
        return;
    case SessionService::EndReason::Expired:
        showScreen(routes::login);
        applyWindowMoment(Moment::SessionExpired, QStringLiteral("window for the login screen after an expired session"));
        return;
    }
}

void AppState::watchMailboxGeometry(QWindow *window)
{
    // A second call with the same window is ignored; otherwise its signals would be connected
    // twice.
    if (!window || m_window == window)
        return;
    m_window = window;
    const auto settle = [this] { m_geometrySettled.start(); };
    connect(window, &QWindow::xChanged, this, settle);
    connect(window, &QWindow::yChanged, this, settle);
    connect(window, &QWindow::widthChanged, this, settle);
    connect(window, &QWindow::heightChanged, this, settle);
}

void AppState::rememberMailboxGeometry()
{
    const Router *router = ServiceRegistry::instance().tryFind<Router>();
    // Checked when the timer fires, not when the window moved. A hidden, minimised, maximised or
    // full-screen window is skipped, so the saved geometry is that of a normal window. m_window is
    // a QPointer and reads as null once the window is destroyed.
    if (!m_window || !router || !m_window->isVisible() || m_window->windowStates() != Qt::WindowNoState)
        return;
    // Only the mailbox's window is remembered; the login window has a size of its own.
    if (router->currentRoute().isEmpty() || router->currentRoute() == routes::login)
        return;
    // A message's own page counts as the mailbox here, as does any other route but login.
    // geometry() leaves out the window frame.
    window_memory::rememberMailboxGeometry(m_window->geometry());
}

void AppState::changeTheme()
{
    m_isLightTheme = !m_isLightTheme;
    Q_EMIT isLightThemeChanged();
}

void AppState::handleWindowClose()
{
    // None on phones, where the platform closes nothing of ours.
    if (WindowCloser *closer = ServiceRegistry::instance().tryFind<WindowCloser>())
        closer->closeWindow();
}
