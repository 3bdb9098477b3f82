#include "ui/widgets/nav_bar/NavRailExampleState.h"

#include "domain/system/Routes.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"
#include "platform/window/WindowManager.h"

#include <QVariantMap>

namespace {

// The login screen's window: small, centred, on black, in the taskbar, without the system
// title bar, and of a fixed size.
QCoro::Task<> showLoginWindow(WindowManager &windowManager)
{
    // Centred, in the taskbar and without the system title bar are the options' defaults.
    WindowOptions options;
    options.size = QSize(400, 600);
    options.backgroundArgb = 0xFF000000;
    co_await setWindowSize(windowManager, options);
    co_await windowManager.setResizable(false);
}

} // namespace

NavRailExampleState::NavRailExampleState(QObject *parent)
    : QObject(parent)
{
}

QVariantMap NavRailExampleState::createDestinations(const QString &glyph, const QString &label, bool disabled)
{
    return {{QStringLiteral("glyph"), glyph}, {QStringLiteral("label"), label}, {QStringLiteral("disabled"), disabled}};
}

QVariantList NavRailExampleState::destinations() const
{
    return {
        createDestinations(QString(QChar(0xEAFA)), QStringLiteral("Email"), false),
        createDestinations(QString(QChar(0xE88D)), QStringLiteral("Calendar"), true),
        createDestinations(QString(QChar(0xEB1A)), QStringLiteral("Tasks"), true),
        createDestinations(QString(QChar(0xEA03)), QStringLiteral("Chat"), true),
    };
}

void NavRailExampleState::changeDestination(int position)
{
    const QVariantList all = destinations();
    if (position < 0 || position >= all.size())
        return;
    if (all.at(position).toMap().value(QStringLiteral("disabled")).toBool())
        return;
    if (m_selectedIndex == position)
        return;
    m_selectedIndex = position;
    Q_EMIT selectedIndexChanged();
}

void NavRailExampleState::handleLogout()
{
    startDetached(logUserOut(), QStringLiteral("log out from the rail"));
}

QCoro::Task<> NavRailExampleState::logUserOut()
{
    // Only services are touched after the wait, so the rail may be gone by then.
    auto &registry = ServiceRegistry::instance();
    co_await registry.find<UserService>().logOut();
    registry.find<Router>().navigate(routes::login);
    if (!isDesktopPlatform())
        co_return;
    WindowManager &windowManager = registry.find<WindowManager>();
    startDetached(showLoginWindow(windowManager), QStringLiteral("window for the login screen after logout"));
}
