/*
 * Tests the program's frame from the outside: first screen, window sizes, title bar, closing and
 * tray, layout by width, theme and notices. A test builds its own ShellWorld, mostly through
 * start(), acts through clicks, the router or the session service, and compares the views with
 * what the recording window manager, tray and notifier noted. init() empties the notice queue that
 * all tests share, and cleanup() ends the world and fails on collected QML warnings. Effects that
 * arrive through bindings, animations or queued calls are awaited with the QTRY macros; plain
 * checks cover what must already hold. Functions ending in _data supply the rows for the test of
 * the same name.
 */
#include "ShellHarness.h"

#include "domain/api/OstrelSnackbar.h"
#include "domain/user/services/SessionService.h"
#include "domain/user/services/UserService.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"
#include "platform/window/RecordingWindowManager.h"
#include "ui/AppState.h"
#include "ui/theme/ThemeState.h"
#include "ui/utils/WindowSizes.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QUuid>

namespace {

// A well-formed token whose expiry, 1000000000 seconds after the epoch, lies in 2001. It has the
// same three parts as signedInToken(), so a test with it turns on the expiry and not on a token
// that can't be read.
QString expiredToken()
{
    const auto base64Url = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(base64Url(R"({"alg":"HS256"})") + '.' + base64Url(R"({"exp":1000000000,"user":{}})") + ".c2ln");
}

int visibleCount(QQuickItem *root, const QString &objectName)
{
    const QList<QQuickItem *> items = findItems(root, objectName);
    // findItems() also returns hidden items, so they are filtered here. isVisible() is false for
    // an item under a hidden parent too, which leaves out the contents of hidden pages.
    return int(std::count_if(items.cbegin(), items.cend(), [](QQuickItem *item) { return item->isVisible(); }));
}

} // namespace

// The root view loaded offscreen over the recording window manager, tray and notifier.
class TestAppShell : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;

    // Starts like main does and shows the root view at that size.
    QQuickWindow *start(const QString &storedToken = {}, QSize size = QSize(1400, 900))
    {
        // The world is stored before it starts, so cleanup() can end it even when start() gives
        // null and the test stops at its QVERIFY.
        m_shell = std::make_unique<ShellWorld>(storedToken);
        return m_shell->start(size);
    }

    // The title bar above the body of the page on top.
    QQuickItem *titleBar() const
    {
        // Searches only the page on top, and gives null when that page's title bar Loader has no
        // item, as on a narrow window.
        QQuickItem *loader = findItem(m_shell->currentPage(), QStringLiteral("titleBar"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    static QString accessibleName(QQuickItem *item)
    {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
        // An item without an accessible interface gives an empty name, so the comparison fails
        // with a readable message instead of a crash.
        return accessible ? accessible->text(QAccessible::Name) : QString();
    }

private Q_SLOTS:
    // The queue is one instance for the whole process, so a notice left by an earlier test would
    // otherwise show up in the next.
    void init() { NoticeQueue::instance().clear(); }

    void cleanup()
    {
        // The shell is ended before the check, because a failing QVERIFY2 returns at once and
        // would leave the old world alive into the next test.
        const QStringList warnings = endShell(m_shell);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    void firstScreenAndWindowSizesAtStart_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("firstRoute");
        // The sizes are the requests in order. The first is 1400x900 whatever the session; the
        // second belongs to the screen that was found, so the login rows end on 400x600 and the
        // mailbox row repeats 1400x900.
        QTest::addColumn<QStringList>("sizes");
        QTest::newRow("stored session: the mailbox, large twice")
            << signedInToken() << QStringLiteral("/emails") << QStringList{QStringLiteral("1400x900"), QStringLiteral("1400x900")};
        QTest::newRow("no session: the login screen, settling small")
            << QString() << QStringLiteral("/login") << QStringList{QStringLiteral("1400x900"), QStringLiteral("400x600")};
        QTest::newRow("expired session counts as none")
            << expiredToken() << QStringLiteral("/login") << QStringList{QStringLiteral("1400x900"), QStringLiteral("400x600")};
    }

    void firstScreenAndWindowSizesAtStart()
    {
        QFETCH(QString, token);
        QFETCH(QString, firstRoute);
        QFETCH(QStringList, sizes);
        QVERIFY(start(token));
        RecordingWindowManager &windowManager = m_shell->world().windowManager();

        // Comparing the whole stack shows that the first screen has no other page beneath it,
        // which currentRoute() alone would not.
        QCOMPARE(m_shell->world().router().stack(), QStringList{firstRoute});
        QCOMPARE(m_shell->currentPage()->property("route").toString(), firstRoute);
        // The second request may come after the window is shown, so the list is awaited. Comparing
        // it whole also pins the order of the requests.
        QTRY_COMPARE(m_shell->requestedSizes(), sizes);
        // The last request must also be the size the window manager ends with: "400x600" is split
        // at the x into 400 and 600.
        const QStringList last = sizes.constLast().split(u'x');
        QCOMPARE(windowManager.size, QSize(last.at(0).toInt(), last.at(1).toInt()));
        QVERIFY(windowManager.visible);
        QVERIFY(windowManager.frameless);
        QTRY_COMPARE(m_shell->notifier().appName, QStringLiteral("Ostrel"));
        QCOMPARE(m_shell->tray().labels(), QStringList({QStringLiteral("Show"), QStringLiteral("Exit")}));
    }

    // Signing out and in again leaves one screen on the stack each time: no mailbox page kept
    // hidden under the login screen (it made the login window resizable again and doubled the
    // compose form), and the window sized for each screen.
    void sessionsReplaceTheScreenAndSizeTheWindow()
    {
        QVERIFY(start(signedInToken()));
        Router &router = m_shell->world().router();
        RecordingWindowManager &windowManager = m_shell->world().windowManager();
        // This is the instance the running program uses, so signing out here moves the router and
        // the window just as a sign-out in the program would.
        auto &session = ServiceRegistry::instance().find<SessionService>();
        // Counts the mailbox pages in the whole window, hidden ones included, because findItems()
        // ignores visibility. A page left under the login screen would therefore be counted.
        const auto mailboxPages = [this] {
            return findItems(m_shell->window()->contentItem(), QStringLiteral("emailArrangement")).size();
        };
        QTRY_COMPARE(mailboxPages(), 1);
        // Several rounds are run because a page or window setting left over from one session may
        // only show in the next.
        for (int cycle = 0; cycle < 3; ++cycle) {
            QCoro::waitFor(session.signOut(SessionService::EndReason::SignedOut));
            QCOMPARE(router.stack(), QStringList{QStringLiteral("/login")});
            // The router's stack is right as soon as signOut() has finished, but the page items
            // may go a little later, so their count is awaited.
            QTRY_COMPARE(mailboxPages(), 0);
            QTRY_COMPARE(windowManager.size, QSize(400, 600));
            QVERIFY(!windowManager.resizable);
            // The login window stays fixed however its width is reported.
            m_shell->window()->resize(401, 600);
            // Waiting until the new width has reached the page gives a width handler its chance to
            // act; checked earlier, the next line could pass too soon.
            QTRY_COMPARE(m_shell->currentPage()->width(), 401.0);
            QVERIFY(!windowManager.resizable);

            QCoro::waitFor(session.signIn(signedInToken()));
            QCOMPARE(router.stack(), QStringList{QStringLiteral("/emails")});
            QTRY_COMPARE(mailboxPages(), 1);
            // Signing in asks for 1450x800, unlike the 1400x900 of a start on a stored session. No
            // mailbox size was chosen by a user in this test.
            QTRY_COMPARE(windowManager.size, QSize(1450, 800));
            QVERIFY(windowManager.resizable);
        }
    }

    // The mailbox window's size and place, once the user changed them, are what the next
    // mailbox asks for (a sign-in, or the next start); the login screen keeps its own size.
    void theMailboxWindowIsRemembered()
    {
        QVERIFY(start(signedInToken()));
        QTRY_VERIFY(m_shell->window()->isVisible());
        const QRect chosen(100, 80, 1200, 700);
        m_shell->window()->setGeometry(chosen);
        // Compared with the geometry the window really has and not with the chosen one, since a
        // platform may adjust what it is asked for. The macro returns on a timeout, so the
        // optional holds a value when the next line reads it.
        QTRY_COMPARE(window_memory::mailboxGeometry(), std::optional(m_shell->window()->geometry()));
        const QRect remembered = *window_memory::mailboxGeometry();

        using window_sizes::Moment;
        // Both ways into the mailbox take the size and the top left corner from memory: with the
        // chosen geometry granted, 1200x700 at (100, 80).
        for (const Moment moment : {Moment::StartOnMailbox, Moment::SignedIn}) {
            const WindowOptions options = window_sizes::optionsFor(moment, remembered);
            QCOMPARE(options.size, remembered.size());
            QCOMPARE(options.position, std::optional(remembered.topLeft()));
        }
        // The other moments get the same remembered rectangle and must still set no position, so
        // the login window never opens at the mailbox's place.
        for (const Moment moment : {Moment::Start, Moment::StartOnLogin, Moment::SignedOut, Moment::SessionExpired})
            QVERIFY(!window_sizes::optionsFor(moment, remembered).position);

        // The first half asked optionsFor() directly; from here the same rule is checked through a
        // real sign-out and sign-in.
        auto &session = ServiceRegistry::instance().find<SessionService>();
        QCoro::waitFor(session.signOut(SessionService::EndReason::SignedOut));
        QTRY_COMPARE(m_shell->world().windowManager().size, QSize(400, 600));
        QCoro::waitFor(session.signIn(signedInToken()));
        QTRY_COMPARE(m_shell->world().windowManager().size, remembered.size());
        // A size alone could match while the position was dropped, so the options last handed to
        // the window manager are checked as well.
        QCOMPARE(m_shell->world().windowManager().lastOptions->position, std::optional(remembered.topLeft()));
    }

    void phoneSkipsWindowAndTray()
    {
        m_shell = std::make_unique<ShellWorld>(signedInToken());
        // start() can't be used here, because the platform has to be switched after the world is
        // made and before the services start.
        overrideDesktopPlatform(false);
        const bool isLoggedIn = m_shell->startServices();
        QVERIFY(m_shell->showApp(isLoggedIn, QSize(400, 800)));
        QVERIFY(isLoggedIn);
        QCOMPARE(m_shell->world().router().currentRoute(), QStringLiteral("/emails"));
        // The list must be empty, not merely free of size requests: on a phone no call at all may
        // reach the window manager.
        QVERIFY(m_shell->world().windowManager().calls.isEmpty());
        QVERIFY(m_shell->tray().entries.isEmpty());
        QVERIFY(m_shell->notifier().appName.isEmpty());
        QVERIFY(!pieceShown(m_shell->currentPage(), QStringLiteral("titleBar")));
    }

    void titleBarButtonsPerRoute_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("maximizeShown");
        QTest::addColumn<bool>("transparent");
        // An empty token means signed out, so this row lands on the login screen. The window is
        // 1400 wide in both rows, which keeps the frame's title bar shown.
        QTest::newRow("login: minimise and close only, see-through") << QString() << false << true;
        QTest::newRow("mailbox: all three on the surface colour") << signedInToken() << true << false;
    }

    void titleBarButtonsPerRoute()
    {
        QFETCH(QString, token);
        QFETCH(bool, maximizeShown);
        QFETCH(bool, transparent);
        QVERIFY(start(token));
        QQuickItem *bar = titleBar();
        QVERIFY(bar);
        QVERIFY(visibleItem(bar, QStringLiteral("minimizeButton")));
        QVERIFY(visibleItem(bar, QStringLiteral("closeButton")));
        // visibleItem() gives null both for a hidden button and for one that was never made, so
        // either way of leaving it out passes.
        QCOMPARE(visibleItem(bar, QStringLiteral("maximizeButton")) != nullptr, maximizeShown);
        // fromRgba() keeps the alpha channel, which the QColor constructor taking a QRgb would
        // drop.
        const QColor expected = transparent ? QColor(Qt::transparent) : QColor::fromRgba(AppTheme::dark.surfaceColor);
        QCOMPARE(bar->property("color").value<QColor>(), expected);
    }

    void maximiseTwiceRestoresAndTurnsTheGlyphBack()
    {
        QVERIFY(start(signedInToken()));
        RecordingWindowManager &windowManager = m_shell->world().windowManager();
        QQuickItem *button = visibleItem(titleBar(), QStringLiteral("maximizeButton"));
        // The search starts at the button, so that a glyph belonging to another control can't be
        // picked up.
        QQuickItem *glyph = findItem(button, QStringLiteral("glyph"));
        QCOMPARE(glyph->rotation(), 0.0);
        QCOMPARE(accessibleName(button), QStringLiteral("Maximize"));

        clickItem(button);
        // Once the window manager has noted the change, the glyph, its offset and the spoken name
        // must already agree with it, hence the plain checks that follow.
        QTRY_VERIFY(windowManager.maximized);
        QCOMPARE(glyph->rotation(), 180.0);
        QCOMPARE(button->property("glyphOffsetY").toReal(), 2.0);
        QCOMPARE(accessibleName(button), QStringLiteral("Restore"));

        clickItem(button);
        QTRY_VERIFY(!windowManager.maximized);
        QCOMPARE(glyph->rotation(), 0.0);
        QCOMPARE(button->property("glyphOffsetY").toReal(), 0.0);
        // The filter matches part of a text, so it keeps "unmaximize" as well. The list then
        // proves one call for each click, in that order.
        QCOMPARE(windowManager.calls.filter(QStringLiteral("maximize")),
                 QStringList({QStringLiteral("maximize"), QStringLiteral("unmaximize")}));
    }

    void titleBarStartsFromTheWindowsMaximisedState()
    {
        m_shell = std::make_unique<ShellWorld>(signedInToken());
        const bool isLoggedIn = m_shell->startServices();
        // Set after the services have started but before the view exists, so the title bar has to
        // read the state when it is made. No click happens in this test.
        m_shell->world().windowManager().maximized = true;
        QVERIFY(m_shell->showApp(isLoggedIn));
        QQuickItem *button = visibleItem(titleBar(), QStringLiteral("maximizeButton"));
        QTRY_COMPARE(findItem(button, QStringLiteral("glyph"))->rotation(), 180.0);
    }

    void doubleClickInDragAreaLeavesTheButtonsFlag()
    {
        QVERIFY(start(signedInToken()));
        RecordingWindowManager &windowManager = m_shell->world().windowManager();
        QQuickItem *bar = titleBar();
        QQuickItem *dragArea = findItem(bar, QStringLiteral("dragArea"));
        // A point 40 in from the left edge and halfway down the drag area, in window coordinates
        // as mouseDClick() needs them.
        const QPoint inDragArea = dragArea->mapToScene(QPointF(40, dragArea->height() / 2)).toPoint();
        QTest::mouseDClick(m_shell->window(), Qt::LeftButton, Qt::NoModifier, inDragArea);
        QTRY_VERIFY(windowManager.maximized);
        // Only the button moves the flag, so the glyph still shows "maximise".
        QCOMPARE(findItem(visibleItem(bar, QStringLiteral("maximizeButton")), QStringLiteral("glyph"))->rotation(), 0.0);
    }

    void closeHidesAndTrayShowBringsTheSamePageBack()
    {
        QVERIFY(start(signedInToken()));
        RecordingWindowManager &windowManager = m_shell->world().windowManager();
        m_shell->navigate(QStringLiteral("/emails/18c4"));
        // This pointer is compared again after the window comes back. The same route with a new
        // page would mean that the page's state was lost.
        QQuickItem *page = m_shell->currentPage();
        QTRY_VERIFY(windowManager.visible);

        clickItem(visibleItem(titleBar(), QStringLiteral("closeButton")));
        QTRY_VERIFY(!windowManager.visible);
        // With a tray icon shown, closing only hides the window, so nothing may have asked the
        // program to end.
        QCOMPARE(m_shell->exitRequests(), 0);

        // choose() carries out the entry before it returns, so the window's state is checked
        // without waiting.
        QVERIFY(m_shell->tray().choose(QStringLiteral("Show")));
        QVERIFY(windowManager.visible);
        QCOMPARE(m_shell->currentPage(), page);
        QCOMPARE(m_shell->world().router().currentRoute(), QStringLiteral("/emails/18c4"));

        // The platform's own close request hides the window too.
        m_shell->window()->close();
        QTRY_VERIFY(!windowManager.visible);
        // window() reads a QPointer, which turns null when its object is deleted. This shows that
        // the close request hid the window and did not destroy it.
        QVERIFY(m_shell->window());

        QVERIFY(m_shell->tray().choose(QStringLiteral("Exit")));
        QCOMPARE(m_shell->exitRequests(), 1);
    }

    void closeWithNoTrayIconEndsTheProgram_data()
    {
        QTest::addColumn<bool>("titleBarButton");
        QTest::newRow("the title bar's close button") << true;
        QTest::newRow("the platform's close request") << false;
    }

    // With no tray icon (no tray on this desktop, or none yet) a hidden window could never come
    // back, so closing ends the program; a tray that shows the icon later takes the next close.
    void closeWithNoTrayIconEndsTheProgram()
    {
        QFETCH(bool, titleBarButton);
        QVERIFY(start(signedInToken()));
        RecordingWindowManager &windowManager = m_shell->world().windowManager();
        QTRY_VERIFY(windowManager.visible);
        // The button is looked up at each call, so the second close does not depend on an item
        // found before the first.
        const auto closeWindow = [this, titleBarButton] {
            if (titleBarButton)
                clickItem(visibleItem(titleBar(), QStringLiteral("closeButton")));
            else
                m_shell->window()->close();
        };

        m_shell->tray().iconShown = false;
        closeWindow();
        QTRY_COMPARE(m_shell->exitRequests(), 1);
        QVERIFY(windowManager.visible);
        // A window hidden and shown again would pass the line above, so the recorded calls must
        // hold no "hide" either.
        QVERIFY(!windowManager.calls.contains(QStringLiteral("hide")));

        m_shell->tray().iconShown = true;
        closeWindow();
        QTRY_VERIFY(!windowManager.visible);
        // The count stays at the 1 from the first close: the second one hid the window and asked
        // for no exit.
        QCOMPARE(m_shell->exitRequests(), 1);
    }

    void frameAtTheBreakpoint_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("route");
        // The letters of the pieces shown, in the order the test appends them: T, B, C, N, I. At
        // width 1024 both layouts overlap: /emails has "TCNI" at 1023, "TBCNI" at 1024 and only
        // "B" at 1025.
        QTest::addColumn<QString>("pieces");
        QTest::addColumn<int>("titleBars");

        // T: top bar, B: title bar above the body, C: compose button, N: bottom bar,
        // I: the body under the inbox tabs.
        const QList<std::tuple<int, QString, QString, int>> rows = {
            // The login screen brings a title bar of its own on top of the frame's.
            {1023, QStringLiteral("/login"), QStringLiteral(""), 1},
            {1024, QStringLiteral("/login"), QStringLiteral("B"), 2},
            {1025, QStringLiteral("/login"), QStringLiteral("B"), 2},
            {1023, QStringLiteral("/emails"), QStringLiteral("TCNI"), 1},
            {1024, QStringLiteral("/emails"), QStringLiteral("TBCNI"), 2},
            {1025, QStringLiteral("/emails"), QStringLiteral("B"), 1},
            {1023, QStringLiteral("/emails/x"), QStringLiteral("TN"), 1},
            {1024, QStringLiteral("/emails/x"), QStringLiteral("TBN"), 2},
            {1025, QStringLiteral("/emails/x"), QStringLiteral("B"), 1},
        };
        // The values must follow the order of the columns above. The row names come out as
        // "/emails at 1024", which tells the failing width at a glance.
        for (const auto &[width, route, pieces, titleBars] : rows)
            QTest::addRow("%s at %d", qPrintable(route), width) << width << route << pieces << titleBars;
    }

    void frameAtTheBreakpoint()
    {
        QFETCH(int, width);
        QFETCH(QString, route);
        QFETCH(QString, pieces);
        QFETCH(int, titleBars);
        // Wide first, as at start, so that bars shown then and gone now must give their room back.
        QVERIFY(start(signedInToken()));
        // The router is driven directly, so the login page can be shown here although the session
        // is signed in.
        m_shell->navigate(route);
        m_shell->window()->resize(width, 800);
        QQuickItem *page = m_shell->currentPage();
        QCOMPARE(page->property("route").toString(), route);
        // The pieces depend on the width, so they are read only once the page has taken it. The
        // cast is needed because QCOMPARE wants the same type on both sides, and width() is a
        // qreal.
        QTRY_COMPARE(page->width(), double(width));

        QString shown;
        if (pieceShown(page, QStringLiteral("topBar")))
            shown += u'T';
        if (pieceShown(page, QStringLiteral("titleBar")))
            shown += u'B';
        if (pieceShown(page, QStringLiteral("composeButton")))
            shown += u'C';
        if (pieceShown(page, QStringLiteral("bottomBar")))
            shown += u'N';
        // Unlike the other pieces this one counts as soon as the item exists in the page, whether
        // visible or not.
        if (findItem(page, QStringLiteral("inboxTabContent")))
            shown += u'I';
        QCOMPARE(shown, pieces);
        // One visible close button stands for one title bar. /emails at 1023 has one although the
        // frame's own bar is gone, and at 1024 it has two.
        QCOMPARE(visibleCount(page, QStringLiteral("closeButton")), titleBars);

        // The body fills exactly what the bars leave.
        const auto heightOf = [page](const char *piece) {
            return findItem(page, QString::fromLatin1(piece))->height();
        };
        QQuickItem *body = findItem(page, QStringLiteral("body"));
        // A piece that is not shown must have height 0 for these sums to hold, even if it had room
        // at the wide start. The Loaders are expected in every layout, since heightOf() reads them
        // without a null check.
        QCOMPARE(body->y(), heightOf("topBar") + heightOf("titleBar"));
        QCOMPARE(body->y() + body->height(), page->height() - heightOf("bottomBar"));
        QCOMPARE(heightOf("titleBar") > 0, shown.contains(u'B'));
    }

    void composeButtonOpensTheBottomSheet()
    {
        // A width of 800 lies below the breakpoint, where the mailbox has its compose button.
        QVERIFY(start(signedInToken(), QSize(800, 1000)));
        m_shell->window()->resize(800, 1000);
        QQuickItem *page = m_shell->currentPage();
        QTRY_VERIFY(pieceShown(page, QStringLiteral("composeButton")));
        // findChild() follows QObject parents and not the visual tree that findItem() walks, so it
        // can find an object that is not an item of the page.
        QObject *sheet = page->findChild<QObject *>(QStringLiteral("composeSheet"));
        QVERIFY(sheet);
        QVERIFY(!sheet->property("opened").toBool());

        clickItem(findItem(page, QStringLiteral("composeButton"))->property("item").value<QQuickItem *>());
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The sheet takes nine tenths of the window's height, 900 of 1000, and its full width of
        // 800.
        QCOMPARE(sheet->property("height").toReal(), 900.0);
        QCOMPARE(sheet->property("width").toReal(), 800.0);
    }

    void changeThemeTwiceEndsExactlyOnEachSet()
    {
        QVERIFY(start(signedInToken()));
        auto *appState = qobject_cast<AppState *>(m_shell->appState());
        QVERIFY(appState);
        QVERIFY(!appState->isLightTheme());
        QCOMPARE(getTheme(m_shell->window()->contentItem()), AppTheme::dark);

        // The flag turns at once, while the colours may take a while to arrive. The QTRY lines
        // therefore wait until the theme equals the light set exactly; a mix on the way would not
        // do.
        appState->changeTheme();
        QVERIFY(appState->isLightTheme());
        QTRY_COMPARE(getTheme(m_shell->window()->contentItem()), AppTheme::light);
        QTRY_COMPARE(m_shell->window()->color(), QColor(Qt::white));
        // Controls read the theme when they draw: the title bar is on the light surface now.
        QCOMPARE(titleBar()->property("color").value<QColor>(), QColor::fromRgba(AppTheme::light.surfaceColor));

        // The way back is checked too, since a change that stops just short of the dark set would
        // show only here.
        appState->changeTheme();
        QVERIFY(!appState->isLightTheme());
        QTRY_COMPARE(getTheme(m_shell->window()->contentItem()), AppTheme::dark);
        QTRY_COMPARE(m_shell->window()->color(), QColor::fromRgba(darkPageBackground));
    }

    void viewsFindTheAppRootsState()
    {
        QVERIFY(start(signedInToken()));
        // A button deep inside the title bar must reach the very object that the window holds in
        // its appState property.
        QCOMPARE(AppState::of(visibleItem(titleBar(), QStringLiteral("closeButton"))), m_shell->appState());
        // The test object lies outside the view, so the lookup ends in null and not in some shared
        // default.
        QCOMPARE(AppState::of(this), nullptr);
    }

    void servicesReachQmlAsTheRegistrysInstances()
    {
        m_shell = std::make_unique<ShellWorld>();
        m_shell->startServices();
        // A QPointer turns null when its object is deleted, which is what the last check relies
        // on. A plain pointer would still look valid.
        QPointer<UserService> users = &ServiceRegistry::instance().find<UserService>();
        {
            // The block destroys the view, then the component, then the engine, all before the
            // last check. A QML engine can take ownership of objects it is given, and would then
            // delete the service here.
            QQmlEngine engine;
            QQmlComponent component(&engine);
            component.setData("import QtQml\nimport Ostrel\nQtObject { property QtObject users: UserService }", QUrl());
            std::unique_ptr<QObject> view(component.create());
            QVERIFY2(view, qPrintable(component.errorString()));
            QCOMPARE(view->property("users").value<QObject *>(), users.data());
        }
        // The engine is gone; the service it showed stays with the registry.
        QVERIFY(users);
    }

    void noticesFollowEachOtherAndATapClosesOne()
    {
        QVERIFY(start(signedInToken()));
        NoticeQueue::instance().setTiming(60000, 1);
        QQuickItem *card = findItem(m_shell->window()->contentItem(), QStringLiteral("noticeCard"));
        QVERIFY(card);
        QVERIFY(!card->isVisible());

        // Both are queued at once; only the error is shown at first, and the success waits until
        // the error is closed.
        OstrelSnackbar::showErrorSnackbar(QStringLiteral("Email not found."));
        OstrelSnackbar::showSuccessSnackbar(QStringLiteral("Email sent successfully."));
        QTRY_VERIFY(card->isVisible());
        QQuickItem *text = findItem(card, QStringLiteral("noticeText"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("Email not found."));
        QCOMPARE(card->property("radius").toReal(), 5.0);
        QCOMPARE(card->property("color").value<QColor>(), QColor(0xF4, 0x43, 0x36));
        QVERIFY(!findItem(card, QStringLiteral("noticeIcon"))->isVisible());
        // The card slides in, so its final place is awaited before the rest is measured. In a
        // window 1400 wide its x is (1400 - 300) / 2 = 550.
        QTRY_COMPARE(card->y(), 15.0);
        QCOMPARE(card->width(), 300.0);
        QCOMPARE(card->x(), (m_shell->window()->width() - 300) / 2.0);

        // A click beside the notice goes to the page and leaves the notice alone.
        QTest::mouseClick(m_shell->window(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 300));
        // That nothing happened can't be waited for, so a whole frame is drawn first: a wrongly
        // closed notice would have had time to go.
        QVERIFY(drawsAFrame(m_shell->window()));
        QVERIFY(NoticeQueue::instance().isVisible());
        QCOMPARE(text->property("text").toString(), QStringLiteral("Email not found."));

        clickItem(card);
        // The tap removes the error and the success takes over the same card, now with square
        // corners and an icon where the error had rounded ones and none.
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("Email sent successfully."));
        QCOMPARE(card->property("radius").toReal(), 0.0);
        QVERIFY(findItem(card, QStringLiteral("noticeIcon"))->isVisible());
        QCOMPARE(findItem(card, QStringLiteral("noticeIcon"))->property("text").toString(), QString(QChar(0xEB28)));
        // The world keeps the notices already closed, so both are here in the order they were
        // raised.
        QCOMPARE(m_shell->world().notices().size(), 2);
        QCOMPARE(m_shell->world().notices().at(0).kind, Notice::Kind::Error);
        QCOMPARE(m_shell->world().notices().at(1).kind, Notice::Kind::Success);
    }

    // Server text in a notice is shown as it comes: its tags are characters, and an image it
    // names is never fetched.
    void noticeTextIsPlainText()
    {
        // Without the server there is no request log to look into, so the test is skipped before
        // it starts a program.
        const auto base = DevServer::baseUrl();
        if (!base)
            QSKIP("the development server fixture is not running");
        QVERIFY(start(signedInToken()));
        NoticeQueue::instance().setTiming(60000, 1);
        QQuickItem *card = findItem(m_shell->window()->contentItem(), QStringLiteral("noticeCard"));
        QVERIFY(card);
        // Addresses of this run alone: the server's log outlives it.
        const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString noticeImage = u"/notice-image-" + run + u".png";
        const QString controlImage = u"/control-image-" + run + u".png";
        // The image address points to the test's own server, so a view that read this as rich text
        // would leave a request in its log.
        const QString message = u"Refused <img src=\"" + *base + noticeImage + u"\"> <b>now</b>";
        OstrelSnackbar::showErrorSnackbar(message);
        QTRY_VERIFY(card->isVisible());
        QQuickItem *text = findItem(card, QStringLiteral("noticeText"));
        // The property gives back the same characters under rich text too, so this alone proves
        // little; the request log and the text format below settle it.
        QCOMPARE(text->property("text").toString(), message);
        QTRY_COMPARE(card->y(), 15.0);

        // A rich text made after it does load its image: once that request is in the server's
        // log, the notice's would be too. (An engine of its own: its missing image is no warning
        // of the program's.)
        QQmlEngine controlEngine;
        // The control's image does not exist, and this keeps the engine's warning about it out of
        // the test's output.
        controlEngine.setOutputWarningsToStandardError(false);
        QQmlComponent component(&controlEngine);
        component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"%1\">' }")
                              .arg(*base + controlImage)
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QQuickItem> control(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(control, qPrintable(component.errorString()));
        // Asks the server anew at each call, so the QTRY below sees requests that come in while it
        // waits.
        const auto requestedPaths = [] {
            QStringList paths;
            for (const QJsonValue &request : DevServer::requests())
                paths.append(request.toObject().value(QLatin1String("path")).toString());
            return paths;
        };
        QTRY_VERIFY(requestedPaths().contains(controlImage));
        QVERIFY(!requestedPaths().contains(noticeImage));
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    }

    void sidewaysSwipeClosesTheNotice()
    {
        QVERIFY(start(signedInToken()));
        NoticeQueue::instance().setTiming(60000, 1);
        QQuickItem *card = findItem(m_shell->window()->contentItem(), QStringLiteral("noticeCard"));
        QVERIFY(card);
        OstrelSnackbar::showInfoSnackbar();
        // The press point is computed from the card's place, so the card must have finished
        // sliding in first.
        QTRY_COMPARE(card->y(), 15.0);

        QPoint point = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
        QTest::mousePress(m_shell->window(), Qt::LeftButton, Qt::NoModifier, point);
        // Ten moves of 20 drag the pointer 200 to the right on a card 300 wide. Small steps look
        // like a drag, where a single jump might not be followed.
        for (int step = 0; step < 10; ++step) {
            point.rx() += 20;
            QTest::mouseMove(m_shell->window(), point);
        }
        QTest::mouseRelease(m_shell->window(), Qt::LeftButton, Qt::NoModifier, point);
        QTRY_VERIFY(!card->isVisible());
        // The card being hidden is not enough: the queue must be finished with the notice as well.
        QVERIFY(!NoticeQueue::instance().isActive());
    }

    void emptyNoticeKeepsItsSize()
    {
        QVERIFY(start(signedInToken()));
        NoticeQueue::instance().setTiming(60000, 1);
        QQuickItem *card = findItem(m_shell->window()->contentItem(), QStringLiteral("noticeCard"));
        QVERIFY(card);
        OstrelSnackbar::showErrorSnackbar(QStringLiteral("Email not found."));
        QTRY_VERIFY(card->isVisible());
        const QSizeF withText = card->size();
        // Without this the empty notice would wait behind the first one, and the size compared
        // below would still be that of the text.
        NoticeQueue::instance().clear();
        OstrelSnackbar::showErrorSnackbar(QString());
        QTRY_VERIFY(card->isVisible());
        QCOMPARE(card->size(), withText);
    }
};

// Gives back what QTest::qExec() returns: 0 when all tests passed, otherwise not 0, so the caller
// can pass it on as an exit code.
int runAppShellTests(int argc, char **argv)
{
    return runTests<TestAppShell>(argc, argv);
}

#include "TestAppShell.moc"
