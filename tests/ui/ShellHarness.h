#pragma once

#include "platform/files/OpenFilesDialog.h"
#include "platform/files/SaveFileDialog.h"
#include "platform/launch/UrlLauncher.h"
#include "platform/notify/DesktopNotifier.h"
#include "support/StateWaits.h"
#include "support/TestSupport.h"
#include "ui/utils/SystemTray.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

// One program for one test case, as main starts it but with the recording platform pieces: a
// TestWorld (router, recording window manager, notice queue, data folder), a recording tray and
// notifier, optionally a stored session, and the root view once shown (offscreen).
class ShellWorld
{
public:
    // `envText`: the configuration; by default channels aimed where nothing listens.
    explicit ShellWorld(const QString &storedToken = {}, const QString &envText = {});
    ~ShellWorld();

    // The start sequence up to the root view; whether a signed-in user was found.
    bool startServices();
    // Loads App (after startServices) into a shown offscreen window of that size.
    QQuickWindow *showApp(bool isLoggedIn, QSize size = QSize(1400, 900));

    // Both of the above: the program as main starts it, shown at that size.
    QQuickWindow *start(QSize size = QSize(1400, 900));

    // Pushes a route and waits until its page has slid in (the page stack takes no input meanwhile).
    void navigate(const QString &route);

    TestWorld &world() { return m_world; }
    RecordingSystemTray &tray() { return *m_tray; }
    RecordingNotifier &notifier() { return *m_notifier; }
    RecordingUrlLauncher &urlLauncher() { return *m_urlLauncher; }
    // Answers the save dialogs: set `answer` to the path the user "chooses".
    RecordingSaveFileDialog &saveDialog() { return *m_saveDialog; }
    // Answers the open dialogs: set `answer` to the paths the user "chooses".
    RecordingOpenFilesDialog &openDialog() { return *m_openDialog; }
    int exitRequests() const { return m_exitRequests; }
    QQuickWindow *window() const { return m_window; }
    QObject *appState() const;
    // The page on top of the page stack (a Layout).
    QQuickItem *currentPage() const;
    // QML warnings of the engine so far.
    const QStringList &qmlWarnings() const { return m_qmlWarnings; }

    // The window sizes asked of the window manager so far, in order ("1400x900", ...).
    QStringList requestedSizes() const;

private:
    TestWorld m_world;
    RecordingSystemTray *m_tray = nullptr;
    RecordingNotifier *m_notifier = nullptr;
    RecordingUrlLauncher *m_urlLauncher = nullptr;
    RecordingSaveFileDialog *m_saveDialog = nullptr;
    RecordingOpenFilesDialog *m_openDialog = nullptr;
    int m_exitRequests = 0;
    QStringList m_qmlWarnings;
    // Destroyed before the world: the views hold the world's services.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};

// The program signed in on the development server's sample mailbox (the server reset first), the
// mail put into the local store before the program starts, as an earlier run would have left it;
// shown at that size. `shell` holds the program even when the start fails, for the cleanup.
// `beforeStart` runs once the mail is stored, just before the program starts.
bool startWithSampleMailbox(std::unique_ptr<ShellWorld> &shell, const QString &serverUrl, QSize size,
                            const std::function<void()> &beforeStart = {});

// Holds the opening of the mail store on its worker thread, from hold() until let go (at the
// latest when this ends). A store keeps the hook it was made with, so the hold's state is shared
// with it: an opening after the test (a store opened again as its program ends) finds the hold
// let go instead of waiting for ever.
class StoreOpeningHold
{
public:
    ~StoreOpeningHold();
    // The stores made from now on hold their opening.
    void hold();
    // An opening is waiting.
    bool isHolding() const;
    void letGo();

private:
    struct Gate;
    std::shared_ptr<Gate> m_gate;
};

// Destroys the shell (when there is one) and gives the QML warnings it collected, for a test's
// cleanup to fail on.
QStringList endShell(std::unique_ptr<ShellWorld> &shell);

// An unsigned session token for a user with these linked Google accounts, valid for an hour (the
// client never checks signatures).
QString signedInToken(const QStringList &linkedAccounts = {});

// Items of the visual tree below `root` by objectName, depth first.
QQuickItem *findItem(QQuickItem *root, const QString &objectName);
QList<QQuickItem *> findItems(QQuickItem *root, const QString &objectName);
// The first of them that is visible.
QQuickItem *visibleItem(QQuickItem *root, const QString &objectName);

// The Loader of a frame piece ("topBar", "titleBar", "bottomBar", "composeButton") is active.
bool pieceShown(QQuickItem *page, const QString &piece);

// A left click in the middle of an item, once the window has drawn what the last step changed.
void clickItem(QQuickItem *item);

// Waits until the window has drawn a frame that began after this call: by then what a change set
// off (bindings, layout, queued calls) is on screen, and a test can check that something did not
// happen. False when no frame came.
bool drawsAFrame(QQuickWindow *window);

// Runs the test class; for main.
template<typename TestClass>
int runTests(int argc, char **argv)
{
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}
