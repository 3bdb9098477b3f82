/*
 * Passes the title bar's actions on to the window manager and keeps the maximised flag for the
 * bar. The calls run as detached coroutines, so each method returns without waiting for the window
 * to change. The route only decides how the bar looks and takes no part in the window calls.
 */
#include "ui/layout/components/desktop/WindowTitleBarState.h"

#include "domain/system/Routes.h"
#include "platform/async/Detached.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/window/WindowManager.h"
#include "ui/utils/SystemTray.h"

#include <QPointer>

namespace {

WindowManager &windowManager()
{
    return ServiceRegistry::instance().find<WindowManager>();
}

} // namespace

WindowTitleBarState::WindowTitleBarState(QObject *parent)
    : QObject(parent)
{
    startDetached(fetchIsMaximized(), QStringLiteral("read the window's maximised state"));
}

QCoro::Task<> WindowTitleBarState::fetchIsMaximized()
{
    // Taken before the first wait, while the object still exists; it reads null once the object is
    // destroyed.
    QPointer<WindowTitleBarState> self(this);
    const bool maximized = co_await windowManager().isMaximized();
    // The bar may have left the screen while the answer was on its way.
    if (self)
        self->setIsMaximized(maximized);
}

void WindowTitleBarState::setRoute(const QString &route)
{
    if (m_route == route)
        return;
    m_route = route;
    Q_EMIT routeChanged();
}

bool WindowTitleBarState::showMaximizeButton() const
{
    return m_route != routes::login;
}

bool WindowTitleBarState::isTransparent() const
{
    return m_route == routes::login;
}

void WindowTitleBarState::minimizeWindow()
{
    startDetached(windowManager().minimize(), QStringLiteral("minimise the window"));
}

void WindowTitleBarState::toggleMaximizeWindow()
{
    // The old value is saved before the flag flips because it decides the direction: a stored
    // false turns to true at once, and the window is asked to maximise.
    const bool wasMaximized = m_isMaximized;
    setIsMaximized(!wasMaximized);
    startDetached(toggleMaximize(wasMaximized), QStringLiteral("maximise or restore the window"));
}

QCoro::Task<> WindowTitleBarState::toggleMaximize(bool wasMaximized)
{
    // After a wait no member is read, only the argument and this local reference, so the toggle
    // does not depend on the bar still being there.
    WindowManager &manager = windowManager();
    if (wasMaximized)
        co_await manager.unmaximize();
    else
        co_await manager.maximize();
}

void WindowTitleBarState::closeWindow()
{
    // With no closer registered the press does nothing.
    if (WindowCloser *closer = ServiceRegistry::instance().tryFind<WindowCloser>())
        closer->closeWindow();
}

void WindowTitleBarState::handleDoubleClick()
{
    startDetached(doubleClickToggle(), QStringLiteral("maximise or restore the window"));
}

QCoro::Task<> WindowTitleBarState::doubleClickToggle()
{
    WindowManager &manager = windowManager();
    // Asks the window manager instead of m_isMaximized, which can differ from the real window.
    if (co_await manager.isMaximized())
        co_await manager.unmaximize();
    else
        co_await manager.maximize();
}

void WindowTitleBarState::setIsMaximized(bool maximized)
{
    if (m_isMaximized == maximized)
        return;
    m_isMaximized = maximized;
    Q_EMIT isMaximizedChanged();
}
