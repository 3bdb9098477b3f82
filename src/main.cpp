// The start sequence: configuration, services, the stored session, the first screen.

#include "domain/system/Routes.h"
#include "domain/system/ServicesInitializer.h"
#include "domain/system/StartupOptions.h"
#include "domain/system/WebSocketManager.h"
#include "domain/user/services/JwtService.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"
#include "platform/config/EnvFile.h"
#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"
#include "platform/window/RecordingWindowManager.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QCoro::Task<int> start()
{
    auto &registry = ServiceRegistry::instance();
    // Until the window exists, window requests are kept and reported instead of shown.
    auto &windowManager = static_cast<RecordingWindowManager &>(
        registry.put<WindowManager>(std::make_unique<RecordingWindowManager>()));
    auto &router = registry.put(std::make_unique<Router>());

    co_await ServicesInitializer::initServices();
    out() << "services started: JwtService, UserService, SharedPreferencesService, AuthService, WebSocketManager\n";

    const std::optional<QString> token = co_await registry.find<JwtService>().fetchJwt();
    if (token)
        out() << "stored session found: the email channel is due\n";
    else
        out() << "no stored session\n";

    const std::optional<User> user = co_await registry.find<UserService>().getUserFromSharedPreferences();
    const bool isLoggedIn = user.has_value();
    if (isDesktopPlatform())
        startDetached(setWindowSize(windowManager, 1400, 900), QStringLiteral("first window size"));

    router.reset(isLoggedIn ? routes::emails : routes::login);
    if (isLoggedIn)
        out() << "signed in as " << user->emailAddress << "\n";
    out() << "first screen: " << router.currentRoute() << "\n";
    out() << "login channel due at " << registry.find<WebSocketManager>().webSocketLoginUrl() << "\n";
    out() << "window requests: " << windowManager.calls.join(QStringLiteral(", ")) << "\n";
    out().flush();
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    logger::install();

    try {
        env::set(EnvFile::load(startup_options::envFilePath(QCoreApplication::arguments())));
    } catch (const Error &error) {
        QTextStream(stderr) << "Ostrel cannot start: " << error.message() << "\n";
        return 1;
    }

    // The sequence starts once the event loop runs, so its end can always stop the loop.
    QTimer::singleShot(0, &app, [] {
        start().then([](int code) { QCoreApplication::exit(code); });
    });
    return app.exec();
}
