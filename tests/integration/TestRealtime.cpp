/*
 * Exercises the program's realtime channels end to end against a development server: a sign-in
 * pushed over a socket, new mail, import bursts, error events and renewed credentials. init()
 * gives each test fresh services with a recording notifier among them, and cleanup() takes them
 * down. Tests that need a session call signIn() first and then post to a /__dev/realtime path; the
 * server's push travels through the socket into the services, and the test reads the effect from
 * the mail list, the store, the notifier or the notices. Pushes arrive asynchronously, so a test
 * polls for a late effect and then checks the earlier ones without waiting.
 */
#include "domain/api/NoticeTexts.h"
#include "domain/auth/services/GenerateGoogleUrl.h"
#include "domain/email/EmailService.h"
#include "domain/email/constants/SelectedEmailMenu.h"
#include "domain/email/dtos/DraftEmailDto.h"
#include "domain/email/dtos/SendEmailDto.h"
#include "domain/system/HiveService.h"
#include "domain/system/ServicesInitializer.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/system/WebSocketManager.h"
#include "domain/user/services/UserService.h"
#include "platform/navigation/Router.h"
#include "platform/notify/DesktopNotifier.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/socketio/SocketIoClient.h"
#include "platform/window/RecordingWindowManager.h"
#include "support/AsyncOutcome.h"
#include "support/TestSupport.h"
#include "ui/AppState.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

// Reads the preference anew on each call, so it can stand inside a polling check. An empty
// optional means that no token is stored, which is a different state from an empty string.
std::optional<QString> storedToken()
{
    return service<SharedPreferencesService>().getString(SharedPreferencesService::jwtKey);
}

} // namespace

class TestRealtime : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorld> m_world;
    // The views' side of a sign-in: the screen and the window.
    std::unique_ptr<AppState> m_appState;
    // Not owned: the registry holds the notifier, and each init() points this at the new one.
    RecordingNotifier *m_notifier = nullptr;
    // Set once in initTestCase() and reused by each init() to build the client's environment.
    QString m_base;

    // Signed in with a fresh session, the email and user channels joined.
    QString signIn()
    {
        // The same token goes to the user service and then to both channels, so all three belong
        // to one session.
        const QString token = DevServer::mintToken();
        QCoro::waitFor(service<UserService>().updateUser(token));
        auto &channels = service<WebSocketManager>();
        QCoro::waitFor(channels.handleEmailEvents(token));
        QCoro::waitFor(channels.handleUserEvents(token));
        // Joining a channel does not mean its socket is open yet. A push requested before both are
        // connected could go out with nobody listening, and the test would time out. Failure ends
        // the whole run with qFatal because the QVERIFY macros use a bare return, which cannot
        // compile in a function that returns a value.
        if (!QTest::qWaitFor([&channels] { return channels.emailSocket()->isConnected() && channels.userSocket()->isConnected(); }, 10000))
            qFatal("the channels did not open");
        return token;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const auto base = DevServer::baseUrl();
        // A skip here, in initTestCase(), skips every test of the class, so a machine without the
        // fixture reports no failures.
        if (!base)
            QSKIP("the development server fixture is not running");
        m_base = *base;
    }

    void init()
    {
        // The server outlives each test, and a test may leave it changed: one sets failStatus to
        // 500 and does not undo it. The reset comes first so that the services start against a
        // server in its initial state.
        DevServer::reset();
        m_world = std::make_unique<TestWorld>(DevServer::clientEnv(m_base));
        // Registered before initServices() so that the recorder is in place when the services
        // start. put() hands back the interface type; the cast is valid because the object passed
        // in on the same statement is a RecordingNotifier.
        m_notifier = static_cast<RecordingNotifier *>(
            &ServiceRegistry::instance().put<DesktopNotifier>(std::make_unique<RecordingNotifier>()));
        QCoro::waitFor(ServicesInitializer::initServices());
        m_appState = std::make_unique<AppState>();
    }

    void cleanup()
    {
        // Teardown runs in the reverse order of init(): the store is closed while its service can
        // still be looked up, then the views' side goes, and the world they rely on goes last.
        QCoro::waitFor(service<HiveService>().onClose());
        m_appState.reset();
        m_world.reset();
    }

    // Follows a sign-in from the signed-out state: the program waits under a temporary token, the
    // consent visit happens elsewhere, and the server's push makes the program store the token,
    // open both channels, change route and resize the window.
    void signInFromConsentToMailbox()
    {
        auto &channels = service<WebSocketManager>();
        const QString temporaryToken = channels.getTemporaryToken();
        // The server must know the temporary token before the consent page is visited; otherwise
        // it would have no waiting program to send the result to.
        QTRY_VERIFY_WITH_TIMEOUT(DevServer::connections().value(QLatin1String("loginTokens")).toArray().contains(temporaryToken), 10000);
        // Raised by hand so that the later check for false shows that the sign-in cleared it, not
        // that it was never set.
        QCoro::waitFor(service<UserService>().setIsLoading(true));

        // The browser's visit to the consent page.
        const QUrl consent = QCoro::waitFor(GenerateGoogleUrl().login());
        // A network manager of its own keeps the visit apart from the program's requests. The
        // response body is not read, so the session can reach the program only through its socket.
        QNetworkAccessManager browser;
        QNetworkRequest request(consent);
        request.setRawHeader("Accept", "application/json");
        QNetworkReply *reply = browser.get(request);
        QCoro::waitFor(qCoro(reply).waitForFinished());
        // Checked here so that a refused consent shows up as a wrong status and not as a route
        // timeout ten seconds later.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();

        QTRY_COMPARE_WITH_TIMEOUT(m_world->router().currentRoute(), QStringLiteral("/emails"), 10000);
        // The token, the signed-in state and the loading flag are checked without waiting: they
        // must be settled by the time the route has changed. The sockets and the window may follow
        // later, so those are polled.
        QVERIFY(storedToken() && !storedToken()->isEmpty());
        QVERIFY(service<UserService>().isSignedIn());
        QVERIFY(!service<UserService>().isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(channels.emailSocket() && channels.emailSocket()->isConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(channels.userSocket() && channels.userSocket()->isConnected(), 10000);
        QTRY_VERIFY(m_world->windowManager().calls.contains(QStringLiteral("size 1450x800")));
        QTRY_VERIFY(m_world->windowManager().calls.contains(QStringLiteral("resizable true")));
        QCOMPARE(m_world->windowManager().size, QSize(1450, 800));
    }

    void userReadyWithoutATokenLogsOut()
    {
        auto &channels = service<WebSocketManager>();
        const QString temporaryToken = channels.getTemporaryToken();
        // An older token is planted so that its removal can be seen; without it the store would be
        // empty from the start.
        QCoro::waitFor(service<SharedPreferencesService>().setString(SharedPreferencesService::jwtKey, QStringLiteral("old")));
        QVERIFY(waitForOutcome(channels.onUserReady(QJsonObject{{QStringLiteral("token"), QString()}})).errorKind.isEmpty());
        QTRY_COMPARE(m_world->noticeTexts(), QStringList{notice_texts::unableToLogin});
        QVERIFY(!storedToken());
        // Logging out also replaces the temporary token, so the next sign-in does not reuse the
        // one that has just failed.
        QVERIFY(channels.getTemporaryToken() != temporaryToken);
        QVERIFY(!channels.emailSocket());
        QVERIFY(!channels.userSocket());
        QVERIFY(m_world->router().stack().isEmpty());
    }

    void newMailIsStoredListedAndAnnounced()
    {
        signIn();
        auto &mail = service<EmailService>();
        // The server answers with the message it pushes, which gives the id to look for in the
        // list and in the store.
        const QJsonObject sent = DevServer::request("POST", QStringLiteral("/__dev/realtime/new-email"), QJsonObject{}).toObject();
        QTRY_COMPARE_WITH_TIMEOUT(mail.emails().size(), 1, 10000);
        QCOMPARE(mail.emails().first()->id, sent.value(QLatin1String("_id")).toString());
        QVERIFY(QCoro::waitFor(service<HiveService>().getEmail(sent.value(QLatin1String("_id")).toString())));
        QTRY_COMPARE(m_notifier->shown.size(), 1);

        // A message that is not valid is neither stored, listed nor announced.
        DevServer::request("POST", QStringLiteral("/__dev/realtime/new-email"), QJsonObject{{QStringLiteral("valid"), false}});
        // This valid message marks the end of the wait. Mail is handled in order, so once it is
        // listed the invalid one before it has been dealt with, and a total of 2 instead of 3
        // shows that it was dropped.
        DevServer::request("POST", QStringLiteral("/__dev/realtime/new-email"), QJsonObject{});
        QTRY_COMPARE_WITH_TIMEOUT(mail.emails().size(), 2, 10000);
        QCOMPARE(m_notifier->shown.size(), 2);
        QCOMPARE(QCoro::waitFor(service<HiveService>().loadEmails()).size(), 2);
    }

    // Only mail that comes into the inbox is news: the channel also brings back what the user
    // sent or saved, and spam, which are listed without a notification.
    void onlyInboxMailIsAnnounced_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<bool>("announced");
        QTest::newRow("inbox") << QStringList{QStringLiteral("INBOX")} << true;
        QTest::newRow("inbox, unread, pinned")
            << QStringList{QStringLiteral("INBOX"), QStringLiteral("UNREAD"), QStringLiteral("PINNED")} << true;
        QTest::newRow("sent") << QStringList{QStringLiteral("SENT")} << false;
        QTest::newRow("sent reply") << QStringList{QStringLiteral("SENT"), QStringLiteral("REPLY")} << false;
        QTest::newRow("draft") << QStringList{QStringLiteral("DRAFT")} << false;
        QTest::newRow("unread spam") << QStringList{QStringLiteral("SPAM"), QStringLiteral("UNREAD")} << false;
        // INBOX is needed but not enough: here SENT, and in the next row SPAM, silences a message
        // that also carries INBOX. UNREAD and PINNED make no difference either way.
        QTest::newRow("to oneself") << QStringList{QStringLiteral("INBOX"), QStringLiteral("SENT")} << false;
        QTest::newRow("inbox and spam") << QStringList{QStringLiteral("SPAM"), QStringLiteral("INBOX")} << false;
        QTest::newRow("archived") << QStringList{QStringLiteral("ARCHIVED")} << false;
    }

    void onlyInboxMailIsAnnounced()
    {
        QFETCH(QStringList, tags);
        QFETCH(bool, announced);
        signIn();
        // Built from a valid sample so that only the id and the tags differ between rows. The
        // reply is removed because it would make the program look up another message on the
        // server.
        QJsonObject message = DevServer::emails(QStringLiteral("INBOX")).first().toObject();
        const QString id = QStringLiteral("arrived-1");
        message.insert(QStringLiteral("_id"), id);
        message.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
        message.remove(QStringLiteral("reply"));
        DevServer::request("POST", QStringLiteral("/__dev/realtime/new-email"), QJsonObject{{QStringLiteral("message"), message}});
        // Mail is handled in arrival order and announced before it is listed: once an inbox
        // message sent after it is listed, the first one's notification, if any, has been shown.
        DevServer::request("POST", QStringLiteral("/__dev/realtime/new-email"), QJsonObject{});

        auto &mail = service<EmailService>();
        QTRY_COMPARE_WITH_TIMEOUT(mail.emails().size(), 2, 10000);
        QCOMPARE(mail.emails().first()->tags, tags);
        QVERIFY(QCoro::waitFor(service<HiveService>().getEmail(id)));
        // The second message is inbox mail and always adds one notification, so the total is 1 + 1
        // = 2 when the row's message is announced and 0 + 1 = 1 when it is not.
        QCOMPARE(m_notifier->shown.size(), announced ? 2 : 1);
        // The count alone does not say which message was announced; the first title must carry the
        // sender of the row's message.
        if (announced)
            QCOMPARE(m_notifier->shown.first().title, u"Ostrel - " + message.value(QLatin1String("received_from")).toString());
    }

    // A message sent, a reply and a saved draft come back from the server on the email channel:
    // each is stored and listed in its folder, and none is announced.
    void ownSentMailAndDraftsAreListedInTheirFoldersUnannounced()
    {
        signIn();
        auto &mail = service<EmailService>();
        const QString answeredId = DevServer::emails(QStringLiteral("INBOX")).first().toObject().value(QLatin1String("_id")).toString();
        // Only the subject varies, because the subject is how each message is found again once the
        // server has pushed it back.
        const auto fields = [](const QString &subject) {
            return QVariantMap{{QStringLiteral("to"), QStringLiteral("someone@example.org")},
                               {QStringLiteral("subject"), subject},
                               {QStringLiteral("message"), QStringLiteral("Written by the test")},
                               {QStringLiteral("email_provider"), QStringLiteral("GMAIL")},
                               {QStringLiteral("send_from"), QStringLiteral("camille.durand@example.com")}};
        };
        QVERIFY(QCoro::waitFor(mail.sendEmail(QCoro::waitFor(SendEmailDto::jsonWithAttachments(fields(QStringLiteral("Sent one")), {})))));
        QVERIFY(QCoro::waitFor(
            mail.replyEmail(QCoro::waitFor(SendEmailDto::jsonWithAttachments(fields(QStringLiteral("Re: answered")), {})), answeredId)));
        QVERIFY(QCoro::waitFor(mail.draftEmail(QCoro::waitFor(DraftEmailDto::jsonWithAttachments(fields(QStringLiteral("Half written")), {})))).ok());

        // The server's push comes a second later.
        QTRY_COMPARE_WITH_TIMEOUT(mail.emails().size(), 3, 10000);
        struct Expected
        {
            QString subject;
            QStringList tags;
            SelectedEmailMenu folder;
        };
        const QList<Expected> expected{
            {QStringLiteral("Sent one"), {QStringLiteral("SENT")}, SelectedEmailMenu::sent},
            {QStringLiteral("Re: answered"), {QStringLiteral("SENT"), QStringLiteral("REPLY")}, SelectedEmailMenu::sent},
            {QStringLiteral("Half written"), {QStringLiteral("DRAFT")}, SelectedEmailMenu::draft},
        };
        // Looks each message up by subject, so the order in which the three pushes arrive does not
        // matter.
        for (const Expected &want : expected) {
            std::shared_ptr<Email> listed;
            for (const auto &email : mail.emails())
                if (email->subject == want.subject)
                    listed = email;
            QVERIFY2(listed, qPrintable(want.subject));
            QCOMPARE(listed->tags, want.tags);
            QVERIFY(QCoro::waitFor(service<HiveService>().getEmail(listed->id)));
            // The model shows the selected folder only. "Half written", for example, must have a
            // row while the draft folder is selected and give -1 once the inbox is.
            mail.setSelectedEmailMenu(want.folder);
            QVERIFY2(mail.emailModel()->rowOf(listed->id) >= 0, qPrintable(want.subject));
            mail.setSelectedEmailMenu(SelectedEmailMenu::inbox);
            QCOMPARE(mail.emailModel()->rowOf(listed->id), -1);
        }
        QVERIFY(m_notifier->shown.isEmpty());

        // New mail for the inbox after them still is.
        DevServer::request("POST", QStringLiteral("/__dev/realtime/new-email"), QJsonObject{});
        // Shows that the notifier was working all along, so the empty list checked above is a real
        // result.
        QTRY_COMPARE_WITH_TIMEOUT(m_notifier->shown.size(), 1, 10000);
        QCOMPARE(mail.emails().size(), 4);
    }

    void importBurstIsStoredAndListedInArrivalOrder()
    {
        signIn();
        auto &mail = service<EmailService>();
        mail.setIsLoading(true);
        // Created after the flag is raised, so that change is not counted. A single signal then
        // means one step from true to false, with no flicker between batches.
        QSignalSpy loading(&mail, &EmailService::isLoadingChanged);
        const QString account = QStringLiteral("imported@example.net");
        DevServer::request("POST", QStringLiteral("/__dev/realtime/import"),
                           QJsonObject{{QStringLiteral("count"), 1000}, {QStringLiteral("account"), account}});
        // The switch to the imported account is taken as the end of the import, and everything
        // after it is checked without waiting. The limit is a minute because 1000 messages have to
        // be stored first.
        QTRY_COMPARE_WITH_TIMEOUT(service<UserService>().selectedProfile(), account, 60000);
        QCOMPARE(mail.emails().size(), 1000);
        QCOMPARE(mail.importedCount(), 1000);
        // Loading the whole time, until the import finished.
        QVERIFY(!mail.isLoading());
        QCOMPARE(loading.size(), 1);
        QCOMPARE(service<SharedPreferencesService>().getString(SharedPreferencesService::selectedProfileKey),
                 std::optional<QString>(account));
        // Collecting the ids in a set exposes repeats: a message listed twice in place of another
        // would keep the list at 1000 but leave the set at 999.
        QSet<QString> listed;
        for (const auto &email : mail.emails())
            listed.insert(email->id);
        QCOMPARE(listed.size(), 1000);
        const auto stored = QCoro::waitFor(service<HiveService>().loadEmails());
        QCOMPARE(stored.size(), 1000);
        // The list holds the store's own records, in the order they arrived.
        QCOMPARE(mail.emails().first().get(), QCoro::waitFor(service<HiveService>().getEmail(mail.emails().first()->id)).get());
        QVERIFY(m_notifier->shown.isEmpty());
    }

    // An imported message is stored under its id; one without an id names no record and is
    // neither stored, listed nor counted.
    void importedMailWithoutAnIdIsDropped_data()
    {
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<int>("kept");
        QTest::newRow("with its id") << QJsonValue(QStringLiteral("imported-1")) << 1;
        QTest::newRow("empty id") << QJsonValue(QString()) << 0;
        // An undefined value stands for a message with no id key at all, as distinct from the
        // empty string in the row above.
        QTest::newRow("no id") << QJsonValue(QJsonValue::Undefined) << 0;
    }

    void importedMailWithoutAnIdIsDropped()
    {
        QFETCH(QJsonValue, id);
        QFETCH(int, kept);
        auto &mail = service<EmailService>();
        QJsonObject message = DevServer::emails(QStringLiteral("INBOX")).first().toObject();
        message.remove(QStringLiteral("_id"));
        message.remove(QStringLiteral("reply")); // no server lookup: this test is signed out
        if (!id.isUndefined())
            message.insert(QStringLiteral("_id"), id);
        QVERIFY(waitForOutcome(service<WebSocketManager>().onImportedEmail(message)).errorKind.isEmpty());
        // The handler leaves a message for a later batch to list. Listing it by hand lets the
        // counts below be checked at once, and makes the expected 0 mean dropped and not merely
        // pending.
        mail.listImports(); // its batch's turn
        QCOMPARE(mail.emails().size(), kept);
        QCOMPARE(mail.importedCount(), kept);
        QCOMPARE(QCoro::waitFor(service<HiveService>().loadEmails()).size(), kept);
    }

    // New mail answering a message the server cannot give (refused, or an unreadable record) is
    // still stored and listed, with no reply; the burst says so once.
    void newMailWhoseReplyCannotBeFetchedIsKept_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("lookup refused") << true;
        QTest::newRow("unreadable message") << false;
    }

    void newMailWhoseReplyCannotBeFetchedIsKept()
    {
        QFETCH(bool, refused);
        signIn();
        NoticeQueue::instance().setTiming(60'000, 1); // the first notice stays: the others would wait
        const QJsonArray samples = DevServer::emails(QStringLiteral("INBOX"));
        const QString repliedId = QStringLiteral("replied-unreadable");
        // The server keeps a record under that id that the program cannot read ("user" is no text);
        // pushed as new mail, the program drops it.
        DevServer::request("POST", QStringLiteral("/__dev/realtime/new-email"),
                           QJsonObject{{QStringLiteral("message"), QJsonObject{{QStringLiteral("_id"), repliedId},
                                                                                {QStringLiteral("user"), 5}}}});
        // Switched on only after the sign-in and after the unreadable record is in place, so that
        // the failure meets the reply lookups and not the setup.
        if (refused)
            DevServer::configure({{QStringLiteral("failStatus"), 500}});

        QStringList ids;
        for (int i = 0; i < 3; ++i) {
            QJsonObject message = samples.at(i).toObject();
            ids.append(u"answer-" + QString::number(i));
            message.insert(QStringLiteral("_id"), ids.last());
            message.insert(QStringLiteral("reply"), repliedId);
            // Guards the test itself: each answer must be valid on its own, so that a missing one
            // could only be blamed on its reply.
            QVERIFY(Email::fromJson(message).isValid());
            DevServer::request("POST", QStringLiteral("/__dev/realtime/new-email"), QJsonObject{{QStringLiteral("message"), message}});
        }

        auto &mail = service<EmailService>();
        // Four messages were pushed, but the unreadable one is dropped, which leaves answer-0 to
        // answer-2.
        QTRY_COMPARE_WITH_TIMEOUT(mail.emails().size(), 3, 10000);
        for (const QString &id : std::as_const(ids)) {
            const auto stored = QCoro::waitFor(service<HiveService>().getEmail(id));
            QVERIFY2(stored, qPrintable(id));
            QVERIFY(std::holds_alternative<std::monostate>(stored->reply));
        }
        QTRY_COMPARE(m_notifier->shown.size(), 3);
        // Each match adds 1. Three answers to the same id must give three requests: a failed
        // lookup is not remembered for the next message.
        int lookups = 0;
        for (const QJsonValue &request : DevServer::requests())
            lookups += request.toObject().value(QLatin1String("path")).toString() == u"/email/" + repliedId;
        QCOMPARE(lookups, 3);
        // Three failed lookups yield one notice. Since that notice stays on screen for the whole
        // test, a second one would be queued, and the pending count of 0 rules that out.
        QCOMPARE(m_world->noticeTexts(), QStringList{notice_texts::sendingFailed});
        QCOMPARE(NoticeQueue::instance().pendingCount(), 0);
    }

    void errorEventsAreShown_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("notice");
        QTest::newRow("with a message") << QJsonObject{{QStringLiteral("message"), QStringLiteral("Quota exceeded")}} << "Quota exceeded";
        // An event without a message falls back to the general text, so the user still sees a
        // notice.
        QTest::newRow("without one") << QJsonObject{} << notice_texts::somethingWentWrong;
    }

    void errorEventsAreShown()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, notice);
        signIn();
        // Raised first so that the final check shows the error event ending the loading state,
        // which would otherwise go on after a failure.
        service<EmailService>().setIsLoading(true);
        DevServer::request("POST", QStringLiteral("/__dev/realtime/error"), body);
        QTRY_COMPARE_WITH_TIMEOUT(m_world->noticeTexts(), QStringList{notice}, 10000);
        QVERIFY(!service<EmailService>().isLoading());
    }

    void renewedCredentialsReplaceTheToken()
    {
        const QString token = signIn();
        DevServer::request("POST", QStringLiteral("/__dev/realtime/renew"), QJsonObject{});
        // Requires a token that is present and different. A comparison alone would also pass if
        // the token had been removed, which is a logout and not a renewal.
        QTRY_VERIFY_WITH_TIMEOUT(storedToken() && *storedToken() != token, 10000);
        QVERIFY(service<UserService>().isSignedIn());
    }
};

// A GUI application: the services include the message body, a rich-text document.
QTEST_MAIN(TestRealtime)
#include "TestRealtime.moc"
