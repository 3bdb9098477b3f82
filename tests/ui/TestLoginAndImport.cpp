/*
 * Checks that clicks on the login page and in the import dialog lead to the expected route, notice
 * and launched URL, and that a wait ends on an answer, an error or a timeout. Tests build a fresh
 * shell and cleanup() tears it down. In the round trips the launched consent URL is fetched
 * through m_browser, and the outcome comes back to the program by way of the development server,
 * where the test sees it as a new route or profile. Those tests need m_base and skip themselves
 * without it. Timeouts and launcher hooks must be in place before the click that uses them.
 */
#include "ShellHarness.h"

#include "domain/api/NoticeTexts.h"
#include "domain/auth/services/GenerateGoogleUrl.h"
#include "domain/email/EmailService.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/system/WebSocketManager.h"
#include "domain/user/services/UserService.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/window/RecordingWindowManager.h"
#include "ui/pages/email/components/email_list/MailboxState.h"
#include "ui/pages/email/components/import/ImportEmailAccountModalState.h"
#include "ui/pages/login/LoginPageState.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrlQuery>

#include <limits>
#include <memory>

namespace {

// FullyDecoded turns the percent-encoded braces and quotes of the "state" parameter back into JSON
// before it is parsed. A missing or malformed parameter gives an empty object, so the comparisons
// with the expected action and jwt fail instead of crashing.
QJsonObject consentState(const QUrl &url)
{
    return QJsonDocument::fromJson(QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toUtf8()).object();
}

} // namespace

// The login screen, the sign-in wait and the account-import dialog, offscreen; the sign-in and
// the import from end to end against the development server, the recording URL launcher playing
// the browser that visits the consent page.
class TestLoginAndImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;
    // Filled once in initTestCase(). Empty means that no development server answered for this run,
    // and the tests that need one skip on it.
    std::optional<QString> m_base;
    QNetworkAccessManager m_browser;
    // Stays empty until the consent page has answered. The import test waits for its "count" key
    // before reading the number of messages the server sent.
    QJsonObject m_consentReply;

    // Replaces the previous shell with a new one. The defaults mean no stored session and no
    // server settings, which brings up the login page; the import tests pass a token to start
    // signed in.
    QQuickWindow *start(const QString &storedToken = {}, const QString &envText = {})
    {
        m_shell = std::make_unique<ShellWorld>(storedToken, envText);
        return m_shell->start();
    }

    // Searches from the window's content item, so that dialogs are found as well as the page
    // behind them. A null result means that no such item is visible, which is how the tests check
    // that something has gone.
    QQuickItem *shown(const QString &objectName) const
    {
        return visibleItem(m_shell->window()->contentItem(), objectName);
    }

    // A sign-in wait that no wait of these tests outlasts: only a timer a test sets short ends one.
    static constexpr int kLongSignInWaitMs = 4 * kStateTimeoutMs;

    // The browser: visits the consent page (which completes at once); the page's answer goes to
    // m_consentReply.
    void visitConsentPage(const QUrl &url)
    {
        QNetworkRequest request(url);
        request.setRawHeader("Accept", "application/json");
        QNetworkReply *reply = m_browser.get(request);
        // The reply is also the connection's context object, so the handler cannot run once the
        // reply is destroyed. It is released with deleteLater() because it is still emitting
        // finished here.
        connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            m_consentReply = QJsonDocument::fromJson(reply->readAll()).object();
            reply->deleteLater();
        });
    }

    // The browser opens the consent page as soon as the program has asked for it.
    void followConsent()
    {
        m_shell->urlLauncher().onLaunch = [this](const QUrl &url) {
            // Queued, so that the visit starts after the launch call has returned to the program.
            // A direct call would begin the request while the program is still inside its own
            // launch step.
            QMetaObject::invokeMethod(this, [this, url] { visitConsentPage(url); }, Qt::QueuedConnection);
        };
    }

    // Returns void because QTRY_VERIFY leaves the function with a plain return on failure. It
    // needs a signed-in shell with an empty mailbox: once mail has arrived, the button clicked
    // here is no longer shown.
    void openImportDialog()
    {
        QQuickItem *addAccount = nullptr;
        QTRY_VERIFY((addAccount = shown(QStringLiteral("addAccountButton"))));
        clickItem(addAccount);
        QTRY_VERIFY(shown(QStringLiteral("importButtons")));
    }

private Q_SLOTS:
    void initTestCase() { m_base = DevServer::baseUrl(); }

    // The notice queue and the sign-in timeout outlive a single shell, so what one test leaves
    // there would reach the next. A test that wants a short timeout sets it after this has run.
    void init()
    {
        NoticeQueue::instance().clear();
        LoginPageState::setTimeoutForTesting(kLongSignInWaitMs);
        m_consentReply = {};
    }

    // Ends the shell and collects the warnings logged during its life. A single warning fails the
    // test, even when its own checks passed.
    void cleanup()
    {
        const QStringList warnings = endShell(m_shell);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    void formButtonsOtherThanGmailOnlyTellSo_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Sign In") << QStringLiteral("signInButton");
        QTest::newRow("Sign in with Outlook") << QStringLiteral("outlookSignInButton");
        QTest::newRow("Sign Up") << QStringLiteral("signUpLink");
    }

    void formButtonsOtherThanGmailOnlyTellSo()
    {
        QFETCH(QString, button);
        QVERIFY(start());
        QQuickItem *item = shown(button);
        QVERIFY(item);
        QVERIFY(item->isEnabled());
        clickItem(item);
        QTRY_COMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::onlyGmailOnLogin});
        QCOMPARE(m_shell->world().router().currentRoute(), QStringLiteral("/login"));
        QVERIFY(shown(QStringLiteral("loginForm")));
        // No launch is recorded: the click ends at the notice, without opening a consent page or
        // leaving the login route.
        QVERIFY(m_shell->urlLauncher().launches.isEmpty());
    }

    void gmailOpensTheConsentPageThenWaitsUntilTheTimeout()
    {
        QVERIFY(start());
        // Set before the click, since a wait keeps the length it started with. At 300 ms it is
        // long enough for the loading view to be seen and short enough for the form to come back
        // within the last wait of this test.
        LoginPageState::setTimeoutForTesting(300);
        const QString temporaryToken = service<WebSocketManager>().getTemporaryToken();
        clickItem(shown(QStringLiteral("gmailSignInButton")));

        QTRY_VERIFY(shown(QStringLiteral("loginLoading")));
        // While waiting there is nothing to press twice.
        QVERIFY(!shown(QStringLiteral("gmailSignInButton")));
        QVERIFY(!shown(QStringLiteral("signInButton")));
        QCOMPARE(m_shell->urlLauncher().launches.size(), 1);
        const auto &launch = m_shell->urlLauncher().launches.constFirst();
        QCOMPARE(launch.mode, UrlLauncher::Mode::InAppWebView);
        QCOMPARE(QUrlQuery(launch.url).queryItems().size(), 7);
        // Nobody is signed in yet, so the jwt in the state is the socket's temporary token and the
        // action is "login". The import sends the session's token and the action "email" instead.
        QCOMPARE(consentState(launch.url),
                 QJsonObject({{QStringLiteral("action"), QStringLiteral("login")}, {QStringLiteral("jwt"), temporaryToken}}));

        QTRY_VERIFY(shown(QStringLiteral("loginForm")));
        QVERIFY(!service<UserService>().isLoading());
        QCOMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::loginTimeout});
    }

    void timerOfAnEarlierAttemptEndsALaterWaitEarly()
    {
        QVERIFY(start());
        LoginPageState::setTimeoutForTesting(400);
        clickItem(shown(QStringLiteral("gmailSignInButton")));
        QTRY_VERIFY(shown(QStringLiteral("loginLoading")));
        // The first wait ends another way (a completed sign-in and a logout would do the same).
        QCoro::waitFor(service<UserService>().setIsLoading(false));
        QTRY_VERIFY(shown(QStringLiteral("gmailSignInButton")));
        // The second wait gets four times kStateTimeoutMs, so the form's return can be put down to
        // the 400 ms timer of the first click alone. It also shows that a new timeout does not
        // reach a timer already running.
        LoginPageState::setTimeoutForTesting(kLongSignInWaitMs);
        clickItem(shown(QStringLiteral("gmailSignInButton")));
        QTRY_VERIFY(shown(QStringLiteral("loginLoading")));

        // The first timer, not the second, brings the form back.
        QTRY_VERIFY(shown(QStringLiteral("loginForm")));
        QCOMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::loginTimeout});
    }

    void signInFromTheConsentPageToTheMailbox_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("consentAfterTheWait");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("consent within the wait") << kLongSignInWaitMs << false << QStringList();
        // After 100 ms the form is back and the timeout notice is out, but the token in the
        // launched URL still works: visiting the page then completes the sign-in. The notice stays
        // in the list, hence the differing last column.
        QTest::newRow("consent after the wait ended") << 100 << true << QStringList{notice_texts::loginTimeout};
    }

    void signInFromTheConsentPageToTheMailbox()
    {
        QFETCH(int, timeoutMs);
        QFETCH(bool, consentAfterTheWait);
        QFETCH(QStringList, notices);
        if (!m_base)
            QSKIP("the development server fixture is not running");
        DevServer::reset();
        QVERIFY(start({}, DevServer::clientEnv(*m_base)));
        LoginPageState::setTimeoutForTesting(timeoutMs);
        const QString temporaryToken = service<WebSocketManager>().getTemporaryToken();
        // The server must know the connection of this temporary token before consent is given,
        // because the consent page's state names the same token and the sign-in's result has to
        // find its way back to this program.
        QTRY_VERIFY(DevServer::connections().value(QLatin1String("loginTokens")).toArray().contains(temporaryToken));
        if (!consentAfterTheWait)
            followConsent();

        clickItem(shown(QStringLiteral("gmailSignInButton")));
        if (consentAfterTheWait) {
            QTRY_COMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::loginTimeout});
            QCOMPARE(m_shell->urlLauncher().launches.size(), 1);
            // Visits the URL the program launched before its wait ended, instead of making a new
            // one, so the late consent belongs to the first and only attempt.
            visitConsentPage(m_shell->urlLauncher().launches.constFirst().url);
        }
        QTRY_COMPARE(m_shell->world().router().currentRoute(), QStringLiteral("/emails"));
        QVERIFY(service<UserService>().isSignedIn());
        QVERIFY(!service<UserService>().isLoading());
        QTRY_VERIFY(m_shell->requestedSizes().contains(QStringLiteral("1450x800")));
        QTRY_VERIFY(shown(QStringLiteral("emailArrangement")));
        // Looks at the last of the recorded "resizable" calls, so earlier ones, such as those made
        // for the login page, do not matter as long as the mailbox ends up resizable.
        QTRY_COMPARE(m_shell->world().windowManager().calls.filter(QStringLiteral("resizable")).constLast(),
                     QStringLiteral("resizable true"));
        QCOMPARE(m_shell->world().noticeTexts(), notices);
    }

    void hotmailOnlyTellsSoAndTheDialogStays()
    {
        QVERIFY(start(signedInToken()));
        openImportDialog();
        clickItem(shown(QStringLiteral("addHotmailButton")));
        QTRY_COMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::onlyGmailOnImport});
        QVERIFY(shown(QStringLiteral("importButtons")));
        QVERIFY(m_shell->urlLauncher().launches.isEmpty());

        clickItem(shown(QStringLiteral("importDialogClose")));
        QTRY_VERIFY(!shown(QStringLiteral("importDialogContent")));
    }

    void clickOutsideClosesTheDialog()
    {
        QVERIFY(start(signedInToken()));
        openImportDialog();
        // A point 5 pixels in from the bottom left corner, so at a height of 900 it is (5, 895).
        // It has to stay clear of the centred dialog at whatever size the window has.
        QTest::mouseClick(m_shell->window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, m_shell->window()->height() - 5));
        QTRY_VERIFY(!shown(QStringLiteral("importDialogContent")));
    }

    void importWithoutASessionEndsItsWaitAndSaysWhy()
    {
        QVERIFY(start(signedInToken()));
        // Takes the stored session away while the program still runs as signed in, and then calls
        // the import directly, so that its result can be checked as well as the notice.
        QCoro::waitFor(service<SharedPreferencesService>().remove());
        const bool opened = QCoro::waitFor(ImportEmailAccountModalState::importGoogleEmails());
        QVERIFY(!opened);
        QVERIFY(!service<EmailService>().isLoading());
        QVERIFY(m_shell->urlLauncher().launches.isEmpty());
        QTRY_COMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::importNeedsSession});
    }

    void browserThatCannotOpenEndsTheWait()
    {
        QVERIFY(start(signedInToken()));
        // Makes the launcher report failure. The import has to pass that on as false and lower its
        // loading flag, or the dialog would go on waiting for a browser that is not there.
        m_shell->urlLauncher().result = false;
        QVERIFY(!QCoro::waitFor(ImportEmailAccountModalState::importGoogleEmails()));
        QVERIFY(!service<EmailService>().isLoading());
        QTRY_COMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::browserNotOpened});
    }

    void refusedEmailChannelEndsTheImportWait()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        DevServer::reset();
        // A session the server did not sign: it refuses the session's channels.
        QVERIFY(start(signedInToken(), DevServer::clientEnv(*m_base)));
        openImportDialog();
        // Whether the refusal comes before the click or while the dialog waits, the wait ends.
        clickItem(shown(QStringLiteral("addGmailButton")));
        QTRY_COMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::somethingWentWrong});
        QTRY_VERIFY(shown(QStringLiteral("importButtons")));
        QVERIFY(!service<EmailService>().isLoading());
    }

    void logoutEndsTheSessionAndEmptiesTheMailbox()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(m_shell, *m_base, QSize(1400, 900)));
        auto &emails = service<EmailService>();
        // The channel the start sequence opened for the stored session.
        QTRY_COMPARE(DevServer::connections().value(QLatin1String("email")).toInt(), 1);
        QTRY_VERIFY(emails.emailModel()->rowCount() > 0);
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = shown(QStringLiteral("emailListView"))));
        // A QPointer, because the state belongs to the view and may be destroyed when the logout
        // changes the page.
        QPointer<MailboxState> listState;
        // Climbs from the list view through its parents until one of them has a MailboxState among
        // its children. This spares the test from knowing which item owns the state.
        for (QQuickItem *item = list; item && !listState; item = item->parentItem())
            listState = item->findChild<MailboxState *>();
        QVERIFY(listState);
        const QString opened = emails.emailModel()->idAt(0);
        QCoro::waitFor(emails.getEmail(opened));
        QCOMPARE(emails.selectedEmailId(), opened);
        QTRY_COMPARE(listState->cursorId(), opened);
        // The list's view may close with the logout: keep what its cursor became until then.
        QStringList cursors;
        // The state is both sender and context, so the raw pointer in the lambda is used only
        // while the state is alive to emit. The lambda writes to a local list, which outlives the
        // clicks and waits below.
        QObject::connect(listState, &MailboxState::cursorChanged, listState,
                         [&cursors, state = listState.data()] { cursors.append(state->cursorId()); });

        clickItem(shown(QStringLiteral("logoutButton")));
        QTRY_COMPARE(m_shell->world().router().currentRoute(), QStringLiteral("/login"));
        QCOMPARE(emails.emailModel()->mailboxSize(), 0);
        QCOMPARE(emails.emailModel()->rowCount(), 0);
        QVERIFY(emails.selectedEmailId().isEmpty());
        QVERIFY(!cursors.isEmpty());
        QVERIFY(cursors.constLast().isEmpty());
        // Either outcome is fine: the view has gone with its state, or it is still there with an
        // empty cursor. The recorded cursors cover the first case.
        QVERIFY(!listState || listState->cursorId().isEmpty());
        QTRY_COMPARE(DevServer::connections().value(QLatin1String("email")).toInt(), 0);
        QVERIFY(!service<UserService>().isSignedIn());

        // Signing in again in the same run shows the stored mail again, as a start would.
        QCoro::waitFor(service<UserService>().updateUser(signedInToken()));
        QTRY_VERIFY(emails.emailModel()->rowCount() > 0);
        QVERIFY(emails.emailModel()->find(opened));
    }

    void importProgressTextCountsTheMessages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none yet: nothing") << 0 << QString();
        QTest::newRow("below none: nothing") << -1 << QString();
        QTest::newRow("one, in the singular") << 1 << QStringLiteral("1 message imported");
        QTest::newRow("two") << 2 << QStringLiteral("2 messages imported");
        QTest::newRow("three digits, no comma") << 999 << QStringLiteral("999 messages imported");
        QTest::newRow("a thousand") << 1000 << QStringLiteral("1,000 messages imported");
        QTest::newRow("thousands") << 1234 << QStringLiteral("1,234 messages imported");
        QTest::newRow("millions, grouped by three") << 1234567 << QStringLiteral("1,234,567 messages imported");
        // The upper end of int, 2147483647, needs three commas. Together with 999 and 1000 it
        // covers both sides of the first comma and the widest number.
        QTest::newRow("the largest count") << std::numeric_limits<int>::max()
                                           << QStringLiteral("2,147,483,647 messages imported");
    }

    void importProgressTextCountsTheMessages()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        // The same whichever way the system's locale groups digits.
        const QLocale systemDefault;
        // The default locale belongs to the whole process. The guard puts it back even when a
        // comparison below fails and returns early.
        const auto restore = qScopeGuard([&systemDefault] { QLocale::setDefault(systemDefault); });
        for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
                                      QLocale(QLocale::Hindi, QLocale::India)}) {
            QLocale::setDefault(locale);
            QCOMPARE(ImportEmailAccountModalState::importProgressText(count), text);
        }
    }

    void importWaitsThenReturnsToTheButtons_data()
    {
        QTest::addColumn<bool>("serverFails");
        QTest::newRow("account imported") << false;
        QTest::newRow("server reports an error") << true;
    }

    void importWaitsThenReturnsToTheButtons()
    {
        QFETCH(bool, serverFails);
        if (!m_base)
            QSKIP("the development server fixture is not running");
        DevServer::reset();
        const QString token = DevServer::mintToken();
        QVERIFY(start(token, DevServer::clientEnv(*m_base)));
        // The start sequence opens the email channel of the stored session.
        QTRY_VERIFY(DevServer::connections().value(QLatin1String("email")).toInt() > 0);
        openImportDialog();
        const QString profileBefore = service<UserService>().selectedProfile();

        // The dialog is waiting before the browser is asked to open anything. From then on every
        // count its waiting view shows is recorded.
        bool waitingAtLaunch = false;
        QStringList progress;
        std::unique_ptr<QSignalSpy> progressChanges;
        // Runs inside the launch call, so it captures the state the user has at that moment. It
        // notes the first text and then attaches a spy for later changes; without a visible
        // waiting view no spy is made, and the check on progressChanges below fails.
        const auto watchTheWait = [&] {
            waitingAtLaunch = service<EmailService>().isLoading();
            QQuickItem *count = shown(QStringLiteral("importWaiting"));
            count = count ? findItem(count, QStringLiteral("importProgress")) : nullptr;
            if (count) {
                progress.append(count->property("text").toString());
                progressChanges = std::make_unique<QSignalSpy>(count, SIGNAL(textChanged(QString)));
            }
        };
        if (serverFails) {
            m_shell->urlLauncher().onLaunch = [&](const QUrl &) { watchTheWait(); };
        } else {
            followConsent();
            // Copies the hook that followConsent() installed before replacing it, and captures
            // that copy by value. The wrapper records the wait first and then lets the browser
            // visit the page.
            auto follow = m_shell->urlLauncher().onLaunch;
            m_shell->urlLauncher().onLaunch = [&, follow](const QUrl &url) {
                watchTheWait();
                follow(url);
            };
        }
        clickItem(shown(QStringLiteral("addGmailButton")));
        QTRY_COMPARE(m_shell->urlLauncher().launches.size(), 1);
        QVERIFY(waitingAtLaunch);
        QTRY_VERIFY(shown(QStringLiteral("importWaiting")));
        const auto &launch = m_shell->urlLauncher().launches.constFirst();
        QCOMPARE(launch.mode, UrlLauncher::Mode::PlatformDefault);
        QCOMPARE(consentState(launch.url),
                 QJsonObject({{QStringLiteral("action"), QStringLiteral("email")}, {QStringLiteral("jwt"), token}}));
        QCOMPARE(QUrlQuery(launch.url).queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).split(u' ').size(), 6);

        if (serverFails) {
            // Has the server push an error over the realtime connection instead of a result. The
            // message sent here must show up word for word as the one notice.
            DevServer::request("POST", QStringLiteral("/__dev/realtime/error"),
                               QJsonObject{{QStringLiteral("message"), QStringLiteral("The account could not be linked.")}});
            QTRY_VERIFY(shown(QStringLiteral("importButtons")));
            QCOMPARE(m_shell->world().noticeTexts(), QStringList{QStringLiteral("The account could not be linked.")});
        } else {
            QTRY_VERIFY(service<UserService>().selectedProfile() != profileBefore);
            QTRY_VERIFY(shown(QStringLiteral("importButtons")));
            QVERIFY(service<EmailService>().emailModel()->mailboxSize() > 0);
            // The mail now fills the mailbox behind the dialog, which stays open.
            QTRY_VERIFY(shown(QStringLiteral("menuColumn")));
            QVERIFY(!shown(QStringLiteral("addAccountButton")));
            // Every message the server sent is counted, whether the view still shows it or not.
            QTRY_VERIFY(m_consentReply.contains(QLatin1String("count")));
            // Compared with the server's own count and not with the list, which may show fewer
            // messages than were sent. The line above makes sure the answer has arrived; before
            // that, value() would give 0.
            QTRY_COMPARE(service<EmailService>().importedCount(), m_consentReply.value(QLatin1String("count")).toInt());
        }
        // The waiting view counted up from nothing, a batch of messages at a time, for as long as
        // it showed.
        QVERIFY(progressChanges && progressChanges->isValid());
        // Appends the spied texts after the one taken at launch. The spy stays readable although
        // the label it watched may have gone with the waiting view.
        for (const QList<QVariant> &change : std::as_const(*progressChanges))
            progress.append(change.constFirst().toString());
        QCOMPARE(progress.constFirst(), QString());
        const int imported = service<EmailService>().importedCount();
        int counted = 0;
        // Turns the texts back into numbers by counting up until importProgressText() gives the
        // same words. With 12 imported and the texts "", "5 messages imported" and "12 messages
        // imported", counted goes from 0 to 5 to 12. A repeated or falling count fails: a repeat
        // leaves counted equal to before, and a lower number is not found before counted passes
        // imported.
        for (qsizetype change = 1; change < progress.size(); ++change) {
            const int before = counted;
            while (counted <= imported && ImportEmailAccountModalState::importProgressText(counted) != progress.at(change))
                ++counted;
            QVERIFY2(counted > before && counted <= imported, qPrintable(progress.at(change)));
        }
        // A successful import must have changed the text at least once. After a server error the
        // opening empty text has to be the only entry.
        QCOMPARE(progress.size() > 1, !serverFails);
        QVERIFY(shown(QStringLiteral("importDialogContent")));
        // It still closes, though the button that opened it may be gone, and the window draws
        // itself without it.
        QTest::keyClick(m_shell->window(), Qt::Key_Escape);
        QTRY_VERIFY(!shown(QStringLiteral("importDialogContent")));
        QVERIFY(drawsAFrame(m_shell->window()));
    }
};

// Entry point for this group of tests. The arguments go on to runTests, whose result is returned
// to the caller.
int runLoginAndImportTests(int argc, char **argv)
{
    return runTests<TestLoginAndImport>(argc, argv);
}

#include "TestLoginAndImport.moc"
