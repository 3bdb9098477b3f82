// The start sequence: configuration, services, the desktop window and tray, the stored session,
// the first screen.

#include "domain/email/EmailService.h"
#include "domain/email/MailtoLink.h"
#include "domain/system/HiveService.h"
#include "domain/system/StartupOptions.h"
#include "platform/async/Detached.h"
#include "platform/config/EnvFile.h"
#include "platform/errors/Error.h"
#include "platform/instance/SingleInstance.h"
#include "platform/logging/Logger.h"
#include "platform/navigation/Router.h"
#include "platform/notify/DesktopNotifier.h"
#include "platform/notify/FreedesktopNotifier.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/DataLocation.h"
#include "ui/StartSequence.h"
#include "ui/UiSetup.h"
#include "ui/utils/DesktopOpenFilesDialog.h"
#include "ui/utils/DesktopSaveFileDialog.h"
#include "ui/utils/DesktopUrlLauncher.h"
#include "ui/utils/QuickWindowManager.h"
#include "ui/utils/StartMeasure.h"
#include "ui/utils/SystemTray.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPromise>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

namespace {

// A "mailto:" link from the command line, or from a later start, opens the compose form with
// its fields (once the services run; a link that comes earlier is dropped with a line).
void composeTo(const QUrl &url)
{
    const std::optional<MailtoLink> link = MailtoLink::parse(url);
    auto *emails = ServiceRegistry::instance().tryFind<EmailService>();
    if (!link || !emails) {
        QTextStream(stderr) << "not opened: " << url.toString() << "\n";
        return;
    }
    if (emails->composeFromLink(*link))
        QTextStream(stdout) << "compose form opened for a mailto: link\n";
    else
        QTextStream(stdout) << "a mailto: link waits for the sign-in to open its compose form\n";
}

QCoro::Task<> start(QQmlApplicationEngine &engine, SingleInstance &instance, startup_options::Options switches,
                    StartMeasure *measure)
{
    auto &registry = ServiceRegistry::instance();
    auto &windowManager = static_cast<QuickWindowManager &>(
        registry.put<WindowManager>(std::make_unique<QuickWindowManager>()));
    QObject::connect(&instance, &SingleInstance::showRequested, &windowManager, [&windowManager] {
        QTextStream(stdout) << "shown at the request of a later start\n";
        start_sequence::bringToFront(windowManager.window());
    });
    QObject::connect(&instance, &SingleInstance::linkRequested, &windowManager, [](const QString &link) {
        composeTo(QUrl(link, QUrl::StrictMode));
    });
    registry.put<SystemTray>(createQtSystemTray());
    registry.put<UrlLauncher>(std::make_unique<DesktopUrlLauncher>());
    registry.put<SaveFileDialog>(std::make_unique<DesktopSaveFileDialog>());
    registry.put<OpenFilesDialog>(std::make_unique<DesktopOpenFilesDialog>());
    // The desktop's notification service, or the log where none answers.
    registry.put<DesktopNotifier>(FreedesktopNotifier::createForThisDesktop());
    auto &router = registry.put(std::make_unique<Router>());

    // The store opens once the window has drawn its first frame (two seconds into the start at
    // the latest): on a small machine a large store's opening otherwise slows that frame down.
    auto storeHold = std::make_shared<QPromise<void>>();
    storeHold->start();
    HiveService::holdOpeningUntil(storeHold->future());
    const auto openStore = [storeHold] {
        if (!storeHold->future().isFinished())
            storeHold->finish();
    };
    QTimer::singleShot(2000, qApp, openStore);

    bool isLoggedIn = false;
    try {
        isLoggedIn = co_await start_sequence::startServices([] { QCoreApplication::quit(); });
    } catch (const std::exception &error) {
        QTextStream(stderr) << "Ostrel cannot start: " << QString::fromUtf8(error.what()) << "\n";
        QCoreApplication::exit(1);
        co_return;
    }

    QQuickWindow *window = start_sequence::showRootView(engine, isLoggedIn);
    if (!window) {
        QTextStream(stderr) << "Ostrel cannot start: the main view did not load\n";
        QCoreApplication::exit(1);
        co_return;
    }
    windowManager.attachWindow(window);
    if (!switches.mailto.isEmpty())
        composeTo(switches.mailto);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, openStore, Qt::SingleShotConnection);
    if (measure)
        measure->watchWindow(*window);
    if (switches.light) {
        if (QObject *appState = window->property("appState").value<QObject *>())
            QMetaObject::invokeMethod(appState, "changeTheme");
    }

    QTextStream out(stdout);
    out << "first screen: " << router.currentRoute() << "\n";
    out.flush();
    if (switches.quitAfterStart && !measure)
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

} // namespace

int main(int argc, char *argv[])
{
    // The start's timings count from here, not from the process's creation.
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Read before the application object, which needs a display: "--help" and "--version" answer
    // on a machine without one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const startup_options::CommandLine commandLine =
        startup_options::parse(arguments, QStringLiteral(OSTREL_VERSION));
    switch (commandLine.action) {
    case startup_options::CommandLine::Action::Run:
        break;
    case startup_options::CommandLine::Action::Help:
    case startup_options::CommandLine::Action::Version:
        QTextStream(stdout) << commandLine.text;
        return 0;
    case startup_options::CommandLine::Action::Refuse:
        QTextStream(stderr) << commandLine.text << "\n";
        return 2;
    }
    const startup_options::Options &switches = commandLine.options;

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    // The installed desktop entry (ostrel.desktop): desktops match the windows to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("ostrel"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/launcher_icons/ostrel_256x256.png")));
    // Closing the window hides it behind the tray icon, or ends the program where no icon is
    // shown (WindowCloser); a hidden window is not the end.
    QApplication::setQuitOnLastWindowClosed(false);
    logger::install();

    // One program per data folder: a later start shows the running program's window and ends,
    // before it reads its configuration or opens a channel, a window or the store (it would find
    // the store locked, and every new message would be announced twice).
    const QString dataFolder = dataDirectory();
    SingleInstance instance(QStringLiteral("ostrel"), dataFolder);
    switch (instance.claim(switches.mailto.isEmpty() ? QString() : QString::fromLatin1(switches.mailto.toEncoded()))) {
    case SingleInstance::Claim::First:
        break;
    case SingleInstance::Claim::HandedOver:
        QTextStream(stdout) << "Ostrel already runs for " << dataFolder << ": its window is brought to the front\n";
        return 0;
    case SingleInstance::Claim::NoAnswer:
        QTextStream(stderr) << "Ostrel cannot start: it already runs for " << dataFolder << " but does not answer\n";
        return 1;
    }

    try {
        const QString configuration =
            startup_options::findConfiguration(startup_options::configurationPlaces(switches));
        env::set(EnvFile::load(configuration));
        QTextStream(stdout) << "configuration: "
                            << (configuration == startup_options::packagedEnvFile ? QStringLiteral("built in")
                                                                                    : configuration)
                            << "\n";
    } catch (const Error &error) {
        QTextStream(stderr) << "Ostrel cannot start: " << error.message() << "\n";
        return 1;
    }

    ui_setup::configureLocale();
    ui_setup::configureStyle();
    ui_setup::configureButtonKeys();
    ui_setup::loadIconFont();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    std::unique_ptr<StartMeasure> measure;
    if (switches.measureStart) {
        measure = std::make_unique<StartMeasure>(sinceStart, [quit = switches.quitAfterStart] {
            if (quit)
                QCoreApplication::quit();
        });
    }

    // The sequence starts once the event loop runs.
    QTimer::singleShot(0, &app, [&engine, &instance, switches, &measure] {
        startDetached(start(*engine, instance, switches, measure.get()), QStringLiteral("start-up"));
    });
    const int code = app.exec();
    // The views go before the services they show, and both before the application object
    // (the tray icon and its menu are widgets).
    measure.reset();
    engine.reset();
    ServiceRegistry::instance().clear();
    return code;
}
