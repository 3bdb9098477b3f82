#include "ui/AppState.h"

#include "domain/system/Routes.h"
#include "platform/async/Detached.h"
#include "platform/notify/DesktopNotifier.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"
#include "platform/window/WindowManager.h"
#include "ui/utils/SystemTray.h"

#include <QQuickItem>
#include <QQuickWindow>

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
}

AppStateAttached *AppState::qmlAttachedProperties(QObject *attachee)
{
    return new AppStateAttached(attachee);
}

AppState *AppState::of(QObject *view)
{
    QWindow *window = nullptr;
    for (QObject *object = view; object && !window; object = object->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(object))
            window = item->window();
        else
            window = qobject_cast<QWindow *>(object);
    }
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
    Q_EMIT isLoggedInChanged();
}

void AppState::initState()
{
    startDetached(initAsyncState(), QStringLiteral("app start"));
}

QCoro::Task<> AppState::initAsyncState()
{
    if (!isDesktopPlatform())
        co_return;
    auto &registry = ServiceRegistry::instance();
    WindowManager &windowManager = registry.find<WindowManager>();
    if (m_isLoggedIn)
        startDetached(setWindowSize(windowManager, 1400, 900), QStringLiteral("window size for the mailbox"));
    else
        startDetached(setWindowSize(windowManager, 400, 600), QStringLiteral("window size for the login screen"));
    co_await registry.find<DesktopNotifier>().setup(QStringLiteral("Ostrel"), QStringLiteral("requireCreate"));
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
