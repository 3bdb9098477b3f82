#include "ui/StartSequence.h"

#include "domain/email/EmailService.h"
#include "domain/system/ServerAddresses.h"
#include "domain/system/ServicesInitializer.h"
#include "domain/system/WebSocketManager.h"
#include "domain/user/services/JwtService.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"
#include "platform/window/WindowManager.h"
#include "ui/utils/SystemTray.h"
#include "ui/utils/WindowSizes.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QWindow>

namespace start_sequence {

namespace {

QCoro::Task<> makeFramelessWhenReady(WindowManager &windowManager)
{
    co_await windowManager.waitUntilReadyToShow(std::nullopt);
    co_await windowManager.setFrameless();
}

} // namespace

QCoro::Task<bool> startServices(std::function<void()> exitProgram)
{
    // Before any service exists: the email channel of a stored session would otherwise send the
    // token at once.
    if (const std::optional<QString> refusal = server_addresses::clearTextRefusal())
        throw Error(*refusal);
    auto &registry = ServiceRegistry::instance();
    co_await ServicesInitializer::initServices();

    if (isDesktopPlatform()) {
        WindowManager &windowManager = registry.find<WindowManager>();
        co_await windowManager.ensureInitialized();
        SystemTray &tray = registry.find<SystemTray>();
        co_await initSystemTray(tray, windowManager, exitProgram);
        registry.put(std::make_unique<WindowCloser>(tray, windowManager, std::move(exitProgram)));
        startDetached(makeFramelessWhenReady(windowManager), QStringLiteral("frameless window"));
    }

    if (const std::optional<QString> token = co_await registry.find<JwtService>().fetchJwt())
        openEmailChannel(*token);

    const std::optional<User> user = co_await registry.find<UserService>().getUserFromSharedPreferences();
    registry.find<EmailService>().setSessionOpen(user.has_value());

    if (isDesktopPlatform())
        startDetached(window_sizes::applyMoment(registry.find<WindowManager>(), window_sizes::Moment::Start),
                      QStringLiteral("first window size"));
    co_return user.has_value();
}

void openEmailChannel(const QString &token)
{
    // The program's one channel manager: a logout closes this channel with the others, and a
    // sign-in replaces it.
    auto &channels = ServiceRegistry::instance().find<WebSocketManager>();
    startDetached(channels.handleEmailEvents(token), QStringLiteral("opening the email channel of the stored session"));
}

void bringToFront(QWindow *window)
{
    if (!window)
        return;
    // Out of the minimised state only: a maximised window stays maximised.
    if (window->windowStates().testFlag(Qt::WindowMinimized))
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    // Not show(): that is showNormal() on most platforms, and a maximised window would come back
    // unmaximised.
    window->setVisible(true);
    window->raise();
    window->requestActivate();
}

QQuickWindow *showRootView(QQmlApplicationEngine &engine, bool isLoggedIn)
{
    engine.setInitialProperties({{QStringLiteral("isLoggedIn"), isLoggedIn}});
    engine.load(QUrl(QStringLiteral("qrc:/Ostrel/App.qml")));
    const QList<QObject *> roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constLast());
}

} // namespace start_sequence
