/*
 * Connects a tray icon to the program's window: a click or the "Show" entry shows the window, and
 * closing the window hides it while the icon can bring it back. initSystemTray gives any
 * SystemTray its icon, menu and event handler, in that order. The Qt tray translates
 * QSystemTrayIcon's signals into these calls and waits on a timer when the desktop has no tray
 * yet. The recording tray keeps what it is given and lets its caller play menu choices and events.
 */
#include "ui/utils/SystemTray.h"

#include "platform/async/Detached.h"
#include "platform/logging/Logger.h"
#include "platform/window/WindowManager.h"

#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>

QString trayIconPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral(":/assets/icons/ostrel.ico");
#else
    return QStringLiteral(":/assets/launcher_icons/ostrel_32x32.png");
#endif
}

namespace {

// The "Show" entry keeps a reference to the window manager, which must therefore outlive the menu.
QList<TrayMenuEntry> trayMenu(WindowManager &windowManager, std::function<void()> exitProgram)
{
    QList<TrayMenuEntry> entries;
    entries.append(TrayMenuEntry{QStringLiteral("Show"), true, [&windowManager] {
                                     startDetached(windowManager.show(), QStringLiteral("show the window from the tray"));
                                 }});
    entries.append(TrayMenuEntry{QStringLiteral("Exit"), true, std::move(exitProgram)});
    return entries;
}

} // namespace

// Both references are used after the waits and stay in the handler, so the tray and the window
// manager must outlive this coroutine and the handler.
QCoro::Task<> initSystemTray(SystemTray &tray, WindowManager &windowManager, std::function<void()> exitProgram)
{
    co_await tray.setIcon(trayIconPath());
    co_await tray.setContextMenu(trayMenu(windowManager, std::move(exitProgram)));
    tray.setEventHandler([&tray, &windowManager](TrayEvent event) {
        switch (event) {
        case TrayEvent::Click:
            startDetached(windowManager.show(), QStringLiteral("show the window from the tray"));
            break;
        case TrayEvent::RightClick:
            tray.popUpContextMenu();
            break;
        case TrayEvent::Other:
            break;
        }
    });
}

WindowCloser::WindowCloser(const SystemTray &tray, WindowManager &windowManager, std::function<void()> exitProgram)
    : m_tray(tray)
    , m_windowManager(windowManager)
    , m_exitProgram(std::move(exitProgram))
{
}

// An icon still waiting for a tray counts as not shown, so closing the window then ends the
// program instead of leaving it hidden and out of reach.
void WindowCloser::closeWindow()
{
    if (m_tray.isIconShown()) {
        startDetached(m_windowManager.hide(), QStringLiteral("hide the window behind the tray icon"));
        return;
    }
    qCInfo(logUi) << "the window was closed and no tray icon could bring it back: the program ends";
    if (m_exitProgram)
        m_exitProgram();
}

namespace {

// Qt 6.4 has no public signal for a tray that comes after the start (the xcb plugin's own is
// private), so a program started before its panel looks again every few seconds until the
// icon is shown.
constexpr std::chrono::seconds kTrayPollInterval(5);

// Until a handler is set, activations are dropped; menu entries work without one, as each action
// carries its own callback.
class QtSystemTray : public SystemTray
{
public:
    QtSystemTray()
    {
        m_trayPoll.setInterval(kTrayPollInterval);
        // Looks every five seconds: a tray that starts 12 seconds after the wait began gets its
        // icon at the 15-second look. The timer then stops, and only setIcon starts it again.
        QObject::connect(&m_trayPoll, &QTimer::timeout, &m_icon, [this] {
            if (!QSystemTrayIcon::isSystemTrayAvailable())
                return;
            m_trayPoll.stop();
            qCInfo(logUi) << "a system tray appeared; the tray icon is shown";
            m_icon.show();
        });
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (!m_handler)
                                 return;
                             switch (reason) {
                             case QSystemTrayIcon::Trigger:
                                 m_handler(TrayEvent::Click);
                                 break;
                             case QSystemTrayIcon::Context:
                                 m_handler(TrayEvent::RightClick);
                                 break;
                             // Double and middle clicks end up here, and the handler from
                             // initSystemTray ignores them.
                             default:
                                 m_handler(TrayEvent::Other);
                                 break;
                             }
                         });
    }

    QCoro::Task<> setIcon(QString iconPath) override
    {
        // A missing image is only logged; the icon is still set and shown, or waits for a tray.
        if (!QFile::exists(iconPath))
            qCWarning(logUi).noquote() << "tray icon image missing:" << iconPath;
        m_icon.setIcon(QIcon(iconPath));
        // Shown only into a tray that is there: once shown without one, QSystemTrayIcon counts
        // as visible but never gets into a tray that starts later.
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            m_icon.show();
        } else {
            qCInfo(logUi) << "no system tray on this desktop yet; the tray icon waits for one";
            m_trayPoll.start();
        }
        co_return;
    }

    QCoro::Task<> setContextMenu(QList<TrayMenuEntry> entries) override
    {
        m_menu = std::make_unique<QMenu>();
        for (TrayMenuEntry &entry : entries) {
            QAction *action = m_menu->addAction(entry.label);
            action->setEnabled(entry.enabled);
            // The callback is moved into the connection, because the entries list ends with this
            // coroutine. The action is sender and context at once, so the callback goes when the
            // menu deletes the action.
            QObject::connect(action, &QAction::triggered, action, [onClicked = std::move(entry.onClicked)] {
                if (onClicked)
                    onClicked();
            });
        }
        m_icon.setContextMenu(m_menu.get());
        co_return;
    }

    void setEventHandler(std::function<void(TrayEvent)> handler) override { m_handler = std::move(handler); }

    void popUpContextMenu() override
    {
        // The platform opens the installed context menu on a right click by itself.
    }

    bool isIconShown() const override
    {
        // Asked again each time: a tray that goes away takes the icon with it.
        return m_icon.isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
    }

private:
    // QSystemTrayIcon does not own its context menu, so the menu is held here. Declared before the
    // icon, it is destroyed after it.
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon m_icon;
    QTimer m_trayPoll;
    std::function<void(TrayEvent)> m_handler;
};

} // namespace

std::unique_ptr<SystemTray> createQtSystemTray()
{
    return std::make_unique<QtSystemTray>();
}

QCoro::Task<> RecordingSystemTray::setIcon(QString path)
{
    iconPath = std::move(path);
    co_return;
}

// Replaces the whole earlier menu, so choose and labels see the latest one only.
QCoro::Task<> RecordingSystemTray::setContextMenu(QList<TrayMenuEntry> menu)
{
    entries = std::move(menu);
    co_return;
}

void RecordingSystemTray::setEventHandler(std::function<void(TrayEvent)> handler)
{
    m_handler = std::move(handler);
}

void RecordingSystemTray::popUpContextMenu()
{
    ++menuPopUps;
}

// Runs the first entry that has this label, is enabled and has a callback. A disabled entry is
// passed over, so a later one with the same label can still run; false means that nothing ran.
bool RecordingSystemTray::choose(const QString &label) const
{
    for (const TrayMenuEntry &entry : entries) {
        if (entry.label == label && entry.enabled && entry.onClicked) {
            entry.onClicked();
            return true;
        }
    }
    return false;
}

// Calls the handler directly, so its effects have begun by the time this returns; without a
// handler the event is lost.
void RecordingSystemTray::send(TrayEvent event) const
{
    if (m_handler)
        m_handler(event);
}

QStringList RecordingSystemTray::labels() const
{
    QStringList result;
    for (const TrayMenuEntry &entry : entries)
        result.append(entry.label);
    return result;
}
