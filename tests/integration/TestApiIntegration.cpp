/*
 * Runs ApiService against the development server and checks what is sent, what comes back and what
 * a reply does to the stored session. For each test the server is reset and a new set of services
 * is built around its address, with a fresh token in the preferences. A test makes its call, waits
 * for the coroutine and then reads the server's request log to see what really went out. The end
 * of a session shows in the router, the notices and the recorded window calls, so those are read
 * as well, several of them by polling.
 */
#include "domain/api/ApiService.h"
#include "domain/api/EmailEndpoint.h"
#include "domain/api/NoticeTexts.h"
#include "domain/system/ServicesInitializer.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/system/WebSocketManager.h"
#include "domain/user/services/UserService.h"
#include "platform/http/CookieManager.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"
#include "platform/window/RecordingWindowManager.h"
#include "support/AsyncOutcome.h"
#include "support/TestSupport.h"
#include "ui/AppState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QTcpServer>
#include <QTest>

namespace {

// Looked up at each call and not kept, because startWorld() rebuilds the services, in some tests
// for a second time.
SharedPreferencesService &preferences()
{
    return ServiceRegistry::instance().find<SharedPreferencesService>();
}

// An absent value is how the tests recognise an ended session; a caller that dereferences the
// result relies on startWorld() having stored a token.
std::optional<QString> storedToken()
{
    return preferences().getString(SharedPreferencesService::jwtKey);
}

// A failing QVERIFY returns from this helper only: the test is marked as failed, but its caller
// runs on.
void storeToken(const QString &token)
{
    QVERIFY(waitForOutcome(preferences().setString(SharedPreferencesService::jwtKey, token)).errorKind.isEmpty());
}

// With an empty log the result is an empty object, so a later lookup gives an undefined value and
// the comparison fails instead of the array access.
QJsonObject lastRequest()
{
    const QJsonArray log = DevServer::requests();
    return log.isEmpty() ? QJsonObject() : log.last().toObject();
}

// Needs at least one INBOX message in the sample mailbox, since first() must not be called on an
// empty array.
QString anInboxId()
{
    return DevServer::emails(QStringLiteral("INBOX")).first().toObject().value(QLatin1String("_id")).toString();
}

} // namespace

class TestApiIntegration : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorld> m_world;
    // The views' side of a session's end: the screen and the window.
    std::unique_ptr<AppState> m_appState;
    // Set once in initTestCase() and kept while the worlds come and go; the tests also build
    // expected addresses from it.
    QString m_base;

    // A signed-in program talking to the development server at `apiUrl`.
    void startWorld(const QString &apiUrl)
    {
        // Taken down in reverse order of creation: the AppState was made last, on top of the
        // services, so it goes first.
        m_appState.reset();
        // The old world must be gone before the next is built. With the assignment below alone,
        // make_unique would construct the new one while the old one still lived.
        m_world.reset();
        m_world = std::make_unique<TestWorld>(u"API_URL=" + apiUrl);
        // Has to finish before the next two steps, as storeToken() finds the preferences service
        // through the registry.
        QCoro::waitFor(ServicesInitializer::initServices());
        m_appState = std::make_unique<AppState>();
        storeToken(DevServer::mintToken());
    }

private Q_SLOTS:
    void initTestCase()
    {
        const auto base = DevServer::baseUrl();
        // A skip in initTestCase() skips all the test functions, so a run without the server ends
        // in skips and not in failures.
        if (!base)
            QSKIP("the development server fixture is not running");
        m_base = *base;
    }

    void init()
    {
        // Some tests leave a setting such as failStatus or authFailure switched on; this reset
        // keeps it from reaching the next test.
        DevServer::reset();
        startWorld(m_base);
    }

    void cleanup()
    {
        m_appState.reset();
        m_world.reset();
    }

    // The first call fills the cookie jar, the second shows that the jar's content is not sent:
    // the header must equal the token cookie exactly, so one more cookie in it would fail the
    // comparison.
    void desktopSendsTheSessionCookieAlone()
    {
        ApiService api;
        const QString id = anInboxId();
        QVERIFY(QCoro::waitFor(api.get(EmailEndpoint::getEmail(id).path)).ok());
        // The reply set a cookie, which the jar now holds for this address.
        QVERIFY(!api.cookieManager()->jar().cookiesForUrl(QUrl(m_base + u"/email/" + id)).isEmpty());

        const ApiResponse response = QCoro::waitFor(api.get(EmailEndpoint::getEmail(id).path));
        QVERIFY(response.ok());
        QCOMPARE(response.data->body.toObject().value(QLatin1String("_id")).toString(), id);
        const QJsonValue cookie = lastRequest().value(QLatin1String("headers")).toObject().value(QLatin1String("cookie"));
        QCOMPARE(cookie.toString(), u"auth_token=" + *storedToken());
    }

    void phoneSendsNoCookie()
    {
        // The platform is switched before the ApiService is built, because the lack of a cookie
        // manager is checked straight after construction.
        overrideDesktopPlatform(false);
        ApiService api;
        QVERIFY(!api.cookieManager());
        const ApiResponse response = QCoro::waitFor(api.get(EmailEndpoint::getEmail(anInboxId()).path));
        QVERIFY(!response.ok());
        QVERIFY(!lastRequest().value(QLatin1String("headers")).toObject().contains(QLatin1String("cookie")));
        // The server does not know the session, so it ends; a phone has no window to size.
        QTRY_VERIFY(!storedToken());
        QVERIFY(m_world->windowManager().calls.isEmpty());
    }

    void renewedTokenReplacesTheStoredOne()
    {
        ApiService api;
        const QString before = *storedToken();
        DevServer::configure({{QStringLiteral("renewToken"), true}});
        QVERIFY(QCoro::waitFor(api.put(EmailEndpoint::pinEmail(anInboxId()).path)).ok());
        const QString renewed = *storedToken();
        QVERIFY(renewed != before);

        // Renewal is off for the second call, otherwise its reply could bring yet another token
        // and the comparison with `renewed` would fail.
        DevServer::configure({{QStringLiteral("renewToken"), false}});
        QVERIFY(QCoro::waitFor(api.get(EmailEndpoint::getEmail(anInboxId()).path)).ok());
        QCOMPARE(*storedToken(), renewed);
        // The renewed token is the session from now on.
        QCOMPARE(lastRequest().value(QLatin1String("headers")).toObject().value(QLatin1String("cookie")).toString(),
                 u"auth_token=" + renewed);
    }

    // A dead session can be reported in two ways, by status 401 or by status 400 with a known
    // text; the whole test runs once for each.
    void unauthorisedReplyEndsTheSessionOnce_data()
    {
        QTest::addColumn<QString>("authFailure");
        QTest::newRow("401") << "401";
        QTest::newRow("400 Invalid Credentials") << "invalid-credentials";
    }

    void unauthorisedReplyEndsTheSessionOnce()
    {
        QFETCH(QString, authFailure);
        DevServer::configure({{QStringLiteral("authFailure"), authFailure}});
        // A negative lifetime gives a token that has already expired.
        storeToken(DevServer::mintToken(-60));
        // Counted before the failures, so that the check at the end can ask for exactly one more
        // although three calls failed.
        const QStringList temporaryTokensBefore = ServiceRegistry::instance().find<WebSocketManager>().loginChannelTokens();
        ApiService api;

        // Three calls meet the dead session at once; each ends with an error, the session ends once.
        auto first = api.get(EmailEndpoint::getEmail(QStringLiteral("a")).path);
        auto second = api.put(EmailEndpoint::pinEmail(QStringLiteral("b")).path);
        auto third = api.deleteResource(EmailEndpoint::deleteEmail(QStringLiteral("c")).path);
        // The three tasks are already running when the first is waited for. The loop goes over
        // pointers because a task can only be moved, and a braced list of the tasks themselves
        // would need copies.
        for (auto *call : {&first, &second, &third}) {
            const ApiResponse response = QCoro::waitFor(std::move(*call));
            QVERIFY(!response.ok());
            QVERIFY(!response.error->isEmpty());
        }

        QTRY_COMPARE(m_world->router().currentRoute(), QStringLiteral("/login"));
        QVERIFY(!storedToken());
        const auto &users = ServiceRegistry::instance().find<UserService>();
        QVERIFY(!users.isSignedIn());
        QVERIFY(users.selectedProfile().isEmpty());
        QTRY_COMPARE(m_world->notices().size(), 1);
        QCOMPARE(m_world->notices().first(), (Notice{Notice::Kind::Error, notice_texts::sessionExpired}));
        QTRY_VERIFY(m_world->windowManager().calls.contains(QStringLiteral("size 400x600")));
        QVERIFY(m_world->windowManager().calls.contains(QStringLiteral("resizable true")));
        // Three separate reactions to the three failures would have put the login page on the
        // stack three times.
        QCOMPARE(m_world->router().stack().count(QStringLiteral("/login")), 1);
        // A new temporary token with a new login channel.
        const QStringList temporaryTokens = ServiceRegistry::instance().find<WebSocketManager>().loginChannelTokens();
        QCOMPARE(temporaryTokens.size(), temporaryTokensBefore.size() + 1);

        // Gives a late second notice time to appear; the check above passes as soon as there is
        // one.
        QTest::qWait(50);
        QCOMPARE(m_world->notices().size(), 1);
    }

    void serverErrorLeavesTheSession()
    {
        DevServer::configure({{QStringLiteral("failStatus"), 500}});
        ApiService api;
        const QString token = *storedToken();
        const ApiResponse response = QCoro::waitFor(api.get(EmailEndpoint::getEmail(anInboxId()).path));
        QVERIFY(!response.ok());
        QVERIFY2(response.error->contains(u"500"), qPrintable(*response.error));
        // Without this pause the checks below could pass merely because the end of a session had
        // not yet been carried out.
        QTest::qWait(20);
        QCOMPARE(*storedToken(), token);
        QVERIFY(m_world->notices().isEmpty());
        QVERIFY(m_world->router().stack().isEmpty());
    }

    void refusedConnectionIsAnErrorAndTheSessionStays()
    {
        // Listening without a port number lets the system choose a free one. Once the probe is
        // closed nobody listens there, so a connection is refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        // The address reaches the services through the world's API_URL, so another address needs
        // another world. It also stores a new token, which is why the token is read afterwards.
        startWorld(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        const QString token = *storedToken();

        ApiService api;
        const ApiResponse response = QCoro::waitFor(api.get(EmailEndpoint::getEmail(QStringLiteral("x")).path));
        QVERIFY(!response.ok());
        QVERIFY(!response.error->isEmpty());
        QCOMPARE(*storedToken(), token);
        QVERIFY(m_world->notices().isEmpty());
    }

    void noStoredTokenSendsNothing()
    {
        QVERIFY(waitForOutcome(preferences().remove()).errorKind.isEmpty());
        // Empties the request log, so that an empty log after the call proves that nothing was
        // sent.
        DevServer::request("DELETE", QStringLiteral("/__dev/requests"));
        ApiService api;
        const ApiResponse response = QCoro::waitFor(api.post(EmailEndpoint::sendEmail().path, QJsonObject{}));
        QCOMPARE(response.error, std::optional<QString>(QStringLiteral("Invalid Credentials")));
        QVERIFY(DevServer::requests().isEmpty());
        QTest::qWait(20);
        QVERIFY(m_world->notices().isEmpty());
        QVERIFY(m_world->router().stack().isEmpty());
    }

    // `sentPath` is the path in its encoded form. In "../x" the slash becomes %2F and the dots
    // stay, which makes "..%2Fx" a single segment; left as it is, "archive/1" would have the form
    // of an archive address.
    void identifiersStayOnePathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("sentPath");
        QTest::newRow("slash and dots") << "../x" << "/email/..%2Fx";
        QTest::newRow("query and fragment characters") << "a?b#c" << "/email/a%3Fb%23c";
        QTest::newRow("archive prefix") << "archive/1" << "/email/archive%2F1";
    }

    void identifiersStayOnePathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, sentPath);
        ApiService api;
        const ApiResponse response = QCoro::waitFor(api.get(EmailEndpoint::getEmail(id).path));
        QVERIFY(!response.ok());
        const QJsonObject request = lastRequest();
        QCOMPARE(request.value(QLatin1String("path")).toString(), sentPath);
        // The status comes from the log, so the 404 is the server's own answer to the encoded path
        // and not a failure before sending.
        QCOMPARE(request.value(QLatin1String("status")).toInt(), 404);
    }

    void replyGoesToThePathOfTheAnsweredMessage()
    {
        ApiService api;
        const QString id = anInboxId();
        const QByteArray body = R"({"to":"a@example.com","cc":null,"bcc":null,"subject":"Re","message":"hi",)"
                                R"("email_provider":"GMAIL","send_from":"me@example.com","attachments":[]})";
        QVERIFY(QCoro::waitFor(api.post(EmailEndpoint::replyEmail(id).path, body)).ok());
        const QJsonObject request = lastRequest();
        QCOMPARE(request.value(QLatin1String("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(request.value(QLatin1String("path")).toString(), u"/email/" + id + u"/reply");
        // Compared as parsed objects, so neither spacing nor the order of the keys matters.
        QCOMPARE(request.value(QLatin1String("body")).toObject(), QJsonDocument::fromJson(body).object());
    }

    void emptyPutIsSentWithoutABody()
    {
        ApiService api;
        const QString id = anInboxId();
        QVERIFY(QCoro::waitFor(api.put(EmailEndpoint::archiveEmail(id).path)).ok());
        const QJsonObject request = lastRequest();
        QCOMPARE(request.value(QLatin1String("path")).toString(), u"/email/archive/" + id);
        // isNull() is false for a missing key, so the log entry must hold an explicit null here.
        QVERIFY(request.value(QLatin1String("body")).isNull());
    }

    void noSecretReachesTheLog()
    {
        LogCapture log;
        DevServer::configure({{QStringLiteral("renewToken"), true}});
        ApiService api;
        QVERIFY(QCoro::waitFor(api.get(EmailEndpoint::getEmail(anInboxId()).path)).ok());
        const QString renewed = *storedToken();
        DevServer::configure({{QStringLiteral("authFailure"), QStringLiteral("invalid-credentials")},
                              {QStringLiteral("renewToken"), false}});
        storeToken(DevServer::mintToken(-60));
        // Copied before the failing call, which removes the token from the preferences.
        const QString expired = *storedToken();
        QVERIFY(!QCoro::waitFor(api.get(EmailEndpoint::getEmail(QStringLiteral("x")).path)).ok());
        QTRY_VERIFY(!storedToken());

        // Shows that the capture works and the failed call was logged; with no lines at all the
        // loop below would pass without checking anything.
        QVERIFY(log.contains(QStringLiteral("Request error: ")));
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(renewed) && !line.contains(expired), qPrintable(line));
            QVERIFY2(!line.contains(u"auth_token="), qPrintable(line));
        }
    }

    void emptyApiUrlFailsEveryCallButStarts()
    {
        // Capturing starts before the world is rebuilt, so a warning given during the start of the
        // services is caught too.
        LogCapture log;
        startWorld(QString());
        ApiService api;
        QVERIFY(log.contains(QStringLiteral("API_URL is empty")));
        const ApiResponse response = QCoro::waitFor(api.get(EmailEndpoint::getEmail(QStringLiteral("x")).path));
        QVERIFY(!response.ok());
        QVERIFY(!response.error->isEmpty());
    }
};

// A GUI application: the services include the message body, a rich-text document.
QTEST_MAIN(TestApiIntegration)
#include "TestApiIntegration.moc"
