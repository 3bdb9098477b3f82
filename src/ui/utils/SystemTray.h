#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class WindowManager;

// One entry of the tray icon's menu.
struct TrayMenuEntry
{
    QString label;
    bool enabled = true;
    std::function<void()> onClicked;
};

enum class TrayEvent { Click, RightClick, Other };

// The icon in the system tray and its menu.
class SystemTray
{
public:
    virtual ~SystemTray() = default;

    // Creates the icon with the image at `iconPath` and shows it, as soon as the desktop has a
    // tray to show it in.
    virtual QCoro::Task<> setIcon(QString iconPath) = 0;
    virtual QCoro::Task<> setContextMenu(QList<TrayMenuEntry> entries) = 0;
    virtual void setEventHandler(std::function<void(TrayEvent)> handler) = 0;
    virtual void popUpContextMenu() = 0;
    // Whether the icon is on screen now: false before setIcon, and while the desktop has no tray
    // (many have none; a panel may start after the program, or end before it).
    virtual bool isIconShown() const = 0;
};

// The tray icon's image for this operating system, as a resource path.
QString trayIconPath();

// Builds the tray icon with its two entries: "Show" shows the window, "Exit" ends the program
// through `exitProgram`. A click on the icon shows the window; a right click opens the menu.
QCoro::Task<> initSystemTray(SystemTray &tray, WindowManager &windowManager, std::function<void()> exitProgram);

// The tray through QSystemTrayIcon (needs a QApplication).
std::unique_ptr<SystemTray> createQtSystemTray();

// What closing the program's window does, whichever way it is closed (the title bar's button,
// the platform's close request). While the tray icon is shown the window hides behind it, and
// the icon brings it back; with no icon shown nothing could, so closing ends the program, as
// closing the last window of a program without a tray does. Otherwise the window would be gone
// for good while the program lives on, holding the store and handling every event.
class WindowCloser
{
public:
    WindowCloser(const SystemTray &tray, WindowManager &windowManager, std::function<void()> exitProgram);

    void closeWindow();

private:
    const SystemTray &m_tray;
    WindowManager &m_windowManager;
    std::function<void()> m_exitProgram;
};

// Keeps what a tray would show and lets a test play the user's part.
class RecordingSystemTray : public SystemTray
{
public:
    QCoro::Task<> setIcon(QString iconPath) override;
    QCoro::Task<> setContextMenu(QList<TrayMenuEntry> entries) override;
    void setEventHandler(std::function<void(TrayEvent)> handler) override;
    void popUpContextMenu() override;
    bool isIconShown() const override { return iconShown; }

    // The user picks a menu entry by its label; false when there is none or it is disabled.
    bool choose(const QString &label) const;
    // The user clicks the icon.
    void send(TrayEvent event) const;
    QStringList labels() const;

    QString iconPath;
    QList<TrayMenuEntry> entries;
    int menuPopUps = 0;
    // Whether the desktop shows the icon; a test takes the tray away (or brings it) here.
    bool iconShown = true;

private:
    std::function<void(TrayEvent)> m_handler;
};
