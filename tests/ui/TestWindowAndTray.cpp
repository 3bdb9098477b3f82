#include "ShellHarness.h"

#include "platform/window/RecordingWindowManager.h"
#include "ui/StartSequence.h"
#include "ui/utils/QuickWindowManager.h"
#include "ui/utils/SystemTray.h"

#include <QFile>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

namespace {

// Works out where a centred window's top left corner belongs. For a 400 x 600 window on an 800 x
// 800 area at the origin this gives (200, 100). It uses the window's present size, so call it
// after the size has been applied.
QPoint centredOnScreen(const QQuickWindow &window)
{
    QRect frame(QPoint(), window.size());
    frame.moveCenter(window.screen()->availableGeometry().center());
    return frame.topLeft();
}

} // namespace

// The real window manager over an offscreen window, and the tray's menu and clicks.
class TestWindowAndTray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsWaitForTheWindowThenRunInOrder()
    {
        QuickWindowManager manager;
        // The lambda takes the manager as a parameter and captures nothing: the lambda object is
        // gone at the end of this statement while the coroutine is still suspended, and a capture
        // would then dangle.
        QCoro::Task<> frameless = [](QuickWindowManager &m) -> QCoro::Task<> {
            co_await m.waitUntilReadyToShow(std::nullopt);
            co_await m.setFrameless();
        }(manager);
        QCoro::Task<> sized = setWindowSize(manager, 400, 600);
        // No window is attached yet, so the request must still be pending; finishing here would
        // mean that it was lost or applied to nothing.
        QVERIFY(!sized.isReady());

        QQuickWindow window;
        // A size other than the requested one, so that 400 x 600 below can come only from the
        // waiting request.
        window.resize(1400, 900);
        manager.attachWindow(&window);
        // Both requests were made before attachWindow and are awaited after it, in the order they
        // were made.
        QCoro::waitFor(std::move(frameless));
        QCoro::waitFor(std::move(sized));

        QVERIFY(window.flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window.size(), QSize(400, 600));
        QCOMPARE(window.position(), centredOnScreen(window));
        // The test itself does not call show, so the window must have been shown on the manager's
        // side.
        QVERIFY(window.isVisible());
        QCOMPARE(window.color(), QColor(Qt::transparent));
    }

    void maximisedWindowIsRestoredBeforeItIsSized()
    {
        QuickWindowManager manager;
        QQuickWindow window;
        manager.attachWindow(&window);
        QCoro::waitFor(setWindowSize(manager, 800, 500));
        QCoro::waitFor(manager.maximize());
        // The window may report its state only after events have been handled, so the question is
        // asked again until it says yes.
        QTRY_VERIFY(QCoro::waitFor(manager.isMaximized()));

        QCoro::waitFor(setWindowSize(manager, 400, 600));
        // Asked once, with no retry: the maximised state has to be gone when setWindowSize
        // finishes. Only the resulting size may arrive later.
        QVERIFY(!QCoro::waitFor(manager.isMaximized()));
        QTRY_COMPARE(window.size(), QSize(400, 600));
    }

    void fixedSizeWindowStillTakesTheNextRequestedSize()
    {
        // Logout fixes the window at the login size; the next sign-in asks for the mailbox's
        // before it makes the window resizable again.
        QuickWindowManager manager;
        QQuickWindow window;
        manager.attachWindow(&window);
        QCoro::waitFor(setWindowSize(manager, 400, 600));
        QCoro::waitFor(manager.setResizable(false));
        // A fixed size is expressed as equal minimum and maximum, here the size the window had
        // when it was fixed.
        QCOMPARE(window.minimumSize(), QSize(400, 600));
        QCOMPARE(window.maximumSize(), QSize(400, 600));

        QCoro::waitFor(setWindowSize(manager, 700, 500));
        // The old limits of 400 x 600 would hold the window back, so the manager has to move them
        // along with the new size.
        QCOMPARE(window.size(), QSize(700, 500));
        QCoro::waitFor(manager.setResizable(true));
        // The limits must be lifted, not just moved: the window has to be able to grow past 1450,
        // the mailbox width used in the geometry rows below, and shrink freely.
        QVERIFY(window.maximumWidth() > 1450);
        QCOMPARE(window.minimumSize(), QSize(0, 0));
    }

    void requestedGeometryStaysWholeOnTheScreen_data()
    {
        // The offscreen screen is far smaller than the mailbox's size, as a laptop's at 200 %.
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<std::optional<QPoint>>("position");
        QTest::addColumn<bool>("resizable");
        QTest::newRow("mailbox, centred") << QSize(1450, 800) << std::optional<QPoint>() << true;
        QTest::newRow("fixed login taller than the screen") << QSize(400, 6000) << std::optional<QPoint>() << false;
        // At (-490, -260) a 600 x 400 window reaches only to x = 110 and y = 140, so most of it
        // lies off the screen. The next row lies wholly outside.
        QTest::newRow("remembered place off the top left") << QSize(600, 400) << std::optional(QPoint(-490, -260)) << true;
        QTest::newRow("remembered place off the bottom right") << QSize(600, 400) << std::optional(QPoint(5000, 5000)) << true;
    }

    void requestedGeometryStaysWholeOnTheScreen()
    {
        QFETCH(QSize, asked);
        QFETCH(std::optional<QPoint>, position);
        QFETCH(bool, resizable);
        QuickWindowManager manager;
        QQuickWindow window;
        manager.attachWindow(&window);
        // Set before the size is asked for, so in the fixed case the limits already exist when the
        // new geometry arrives.
        QCoro::waitFor(manager.setResizable(resizable));
        WindowOptions options;
        options.size = asked;
        options.position = position;
        QCoro::waitFor(setWindowSize(manager, options));

        const QRect screen = window.screen()->availableGeometry();
        QVERIFY2(screen.contains(window.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())));
        // Width and height are limited separately: on an 800 x 800 area, 400 x 6000 becomes 400 x
        // 800 and keeps its width.
        QCOMPARE(window.size(), asked.boundedTo(screen.size()));
        // The fixed limits must follow the size that was really given, not the larger one that was
        // asked for.
        if (!resizable)
            QCOMPARE(window.maximumSize(), window.size());
    }

    void hideAndShowKeepTheSameWindow()
    {
        QuickWindowManager manager;
        QQuickWindow window;
        manager.attachWindow(&window);
        QCoro::waitFor(setWindowSize(manager, 400, 600));
        QCoro::waitFor(manager.hide());
        QVERIFY(!window.isVisible());
        QCoro::waitFor(manager.show());
        QVERIFY(window.isVisible());
        // Compares addresses: hiding and showing must keep this very window, not replace it with a
        // new one.
        QCOMPARE(manager.window(), &window);
        QCOMPARE(window.size(), QSize(400, 600));
    }

    void laterStartBringsTheWindowToTheFront_data()
    {
        QTest::addColumn<bool>("hidden");
        // Window states are a set of bits, held here as int. Expected is the same set without the
        // minimised bit: minimised and maximised together become maximised, minimised alone
        // becomes no state.
        QTest::addColumn<int>("states");
        QTest::addColumn<int>("expected");
        QTest::newRow("hidden behind the tray") << true << int(Qt::WindowNoState) << int(Qt::WindowNoState);
        QTest::newRow("hidden behind the tray while maximised")
            << true << int(Qt::WindowMaximized) << int(Qt::WindowMaximized);
        QTest::newRow("minimised") << false << int(Qt::WindowMinimized) << int(Qt::WindowNoState);
        QTest::newRow("minimised while maximised: maximised again")
            << false << int(Qt::WindowMinimized | Qt::WindowMaximized) << int(Qt::WindowMaximized);
        QTest::newRow("maximised stays maximised") << false << int(Qt::WindowMaximized) << int(Qt::WindowMaximized);
    }

    void laterStartBringsTheWindowToTheFront()
    {
        QFETCH(bool, hidden);
        QFETCH(int, states);
        QFETCH(int, expected);
        QQuickWindow window;
        window.resize(400, 600);
        window.show();
        // The window has to be on the screen first, so that the state set next applies to a shown
        // window and not to one still being opened.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setWindowStates(Qt::WindowStates(states));
        if (hidden)
            window.hide();

        start_sequence::bringToFront(&window);
        QVERIFY(window.isVisible());
        // The whole set of states is compared, so a minimised bit left behind or a maximised bit
        // lost both fail.
        QTRY_COMPARE(int(window.windowStates()), expected);
        // Before the root view exists there is nothing to bring.
        start_sequence::bringToFront(nullptr);
    }

    void closeHidesOnlyBehindAShownTrayIcon()
    {
        RecordingSystemTray tray;
        RecordingWindowManager windowManager;
        // The recording manager starts out not visible, which the tray tests below rely on; here
        // it must be set first, or a hide could not be seen.
        windowManager.visible = true;
        int exits = 0;
        WindowCloser closer(tray, windowManager, [&exits] { ++exits; });

        // Asked at each close: a tray may come after the start, or go.
        tray.iconShown = false;
        // With no icon shown, a hidden window could not be brought back from the tray, so closing
        // must run the exit callback and leave the window as it is.
        closer.closeWindow();
        QCOMPARE(exits, 1);
        QVERIFY(windowManager.visible);
        tray.iconShown = true;
        // The same closer now has to hide instead, which shows that it does not remember the
        // answer of the first close. The count staying at 1 shows that it did not exit as well.
        closer.closeWindow();
        QVERIFY(!windowManager.visible);
        QCOMPARE(exits, 1);
    }

    void trayMenuShowsAndExits()
    {
        RecordingSystemTray tray;
        RecordingWindowManager windowManager;
        int exits = 0;
        QCoro::waitFor(initSystemTray(tray, windowManager, [&exits] { ++exits; }));

        // The list comparison fixes the order of the entries too, not just their presence.
        QCOMPARE(tray.labels(), QStringList({QStringLiteral("Show"), QStringLiteral("Exit")}));
        // The icon is handed over as a path, so the file must exist on disk; a resource path alone
        // may not be enough for a tray.
        QVERIFY(QFile::exists(tray.iconPath));

        QVERIFY(tray.choose(QStringLiteral("Show")));
        QVERIFY(windowManager.visible);
        // Checked between the two choices, so an exit wrongly triggered by Show is not mistaken
        // for the one that Exit causes.
        QCOMPARE(exits, 0);
        QVERIFY(tray.choose(QStringLiteral("Exit")));
        QCOMPARE(exits, 1);
    }

    void trayClicks_data()
    {
        QTest::addColumn<int>("event");
        // Both effects are checked in each row: a right click that opened the menu and also showed
        // the window would fail.
        QTest::addColumn<bool>("shows");
        QTest::addColumn<int>("menus");
        QTest::newRow("click shows the window") << int(TrayEvent::Click) << true << 0;
        QTest::newRow("right click opens the menu") << int(TrayEvent::RightClick) << false << 1;
        QTest::newRow("anything else is ignored") << int(TrayEvent::Other) << false << 0;
    }

    void trayClicks()
    {
        QFETCH(int, event);
        QFETCH(bool, shows);
        QFETCH(int, menus);
        RecordingSystemTray tray;
        RecordingWindowManager windowManager;
        // The exit callback is empty, since no row chooses a menu entry.
        QCoro::waitFor(initSystemTray(tray, windowManager, [] {}));
        tray.send(TrayEvent(event));
        QCOMPARE(windowManager.visible, shows);
        QCOMPARE(tray.menuPopUps, menus);
    }
};

int runWindowAndTrayTests(int argc, char **argv)
{
    return runTests<TestWindowAndTray>(argc, argv);
}

#include "TestWindowAndTray.moc"
