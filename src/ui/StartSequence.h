#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class QQmlApplicationEngine;
class QQuickWindow;
class QWindow;

// The start of the program after the configuration has been read. The registry must already
// hold the Router, the DesktopNotifier and, for desktops, the WindowManager and the SystemTray;
// main enters the real ones, tests the recording ones.
namespace start_sequence {

// Services, the desktop window and tray, the stored session and the first window size.
// Completes with whether a signed-in user was found; throws Error, before anything starts, for
// a server address that would carry the session in clear (server_addresses::clearTextRefusal).
// `exitProgram` ends the program: the tray's "Exit", and closing the window while no tray icon
// could bring it back (WindowCloser).
QCoro::Task<bool> startServices(std::function<void()> exitProgram);

// Reconnects the email channel of a session that survived the last run.
void openEmailChannel(const QString &token);

// What a later start for the same data folder asks of the running program: its window shown
// again when it hides behind the tray, out of the minimised state, raised and focused. Nothing
// before the root view exists (the start shows the window then).
void bringToFront(QWindow *window);

// Loads the root view `App` with `isLoggedIn`; its window, or null when loading failed.
QQuickWindow *showRootView(QQmlApplicationEngine &engine, bool isLoggedIn);

} // namespace start_sequence
