/*
 * Checks how the program keeps a session: reading tokens and users, storing them, signing in and
 * out, and opening the socket channels that go with them, along with the addresses, consent links
 * and start options this rests on. Each test works in a fresh TestWorld, and startServices() then
 * fills the ServiceRegistry, from which the small accessors fetch the services. A test that needs
 * another configuration drops the world and builds a new one before it starts the services. Tests
 * of real channels use the development server and are skipped when none runs, while redirects and
 * renewed tokens are played by LoopbackHttpServer. Many services go on working after their start
 * has returned, so state that arrives later is awaited with the QTRY macros.
 */
#include "domain/api/ApiService.h"
#include "domain/api/EmailEndpoint.h"
#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/auth/services/GenerateGoogleUrl.h"
#include "domain/email/EmailService.h"
#include "domain/system/HiveService.h"
#include "domain/system/ServerAddresses.h"
#include "domain/system/ServicesInitializer.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/system/StartupOptions.h"
#include "domain/system/WebSocketManager.h"
#include "domain/user/entities/User.h"
#include "domain/user/services/JwtService.h"
#include "domain/user/services/SessionService.h"
#include "domain/user/services/UserService.h"
#include "platform/errors/Error.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/secrets/SecretStore.h"
#include "platform/socketio/SocketIoClient.h"
#include "support/AsyncOutcome.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include <functional>

namespace {

// One linked account with the fields the user decoder is given in these tests. The id follows from
// the address, so two accounts with different addresses have different ids.
QJsonObject account(const QString &email)
{
    return {{QStringLiteral("id"), QString(u"g-" + email)},
            {QStringLiteral("picture"), QJsonValue::Null},
            {QStringLiteral("email"), email},
            {QStringLiteral("verified_email"), true},
            {QStringLiteral("refresh_token"), QStringLiteral("refresh")},
            {QStringLiteral("access_token"), QStringLiteral("access")}};
}

// A user as the token payload carries it. The address of the user and the addresses of the linked
// accounts are separate things, and the first of the accounts becomes the default profile.
// google_emails is left out because the decoder accepts a user without it.
QJsonObject userJson(const QString &address, const QStringList &accounts)
{
    QJsonArray linked;
    for (const QString &email : accounts)
        linked.append(account(email));
    return {{QStringLiteral("first_name"), QStringLiteral("Ada")},
            {QStringLiteral("last_name"), QStringLiteral("Lindqvist")},
            {QStringLiteral("email_address"), address},
            {QStringLiteral("verified_email"), true},
            {QStringLiteral("google_information"), linked}};
}

// Token parts use the URL alphabet and carry no trailing equals signs.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// An unsigned token: the client never checks signatures.
QString makeToken(const QJsonObject &payload)
{
    // Header, payload and a fixed third part, joined with dots. The same payload gives the same
    // text each time, which lets tests rebuild a token to compare it.
    return QString::fromLatin1(base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.'
                               + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + ".c2lnbmF0dXJl");
}

// exp is in seconds since the epoch, so a negative offset gives an expired token: -1 is one second
// too late. The clock is read at each call, so a token that is compared later has to be kept in a
// variable.
QString tokenFor(const QJsonObject &user, qint64 secondsFromNow = 3600)
{
    return makeToken({{QStringLiteral("user"), user},
                      {QStringLiteral("exp"), double(QDateTime::currentSecsSinceEpoch() + secondsFromNow)}});
}

// Looked up afresh at each call, because a test may replace the world and start the services
// again. The services have to be started first; the two accessors below follow the same rule.
SharedPreferencesService &preferences()
{
    return ServiceRegistry::instance().find<SharedPreferencesService>();
}

SessionService &session()
{
    return ServiceRegistry::instance().find<SessionService>();
}

UserService &users()
{
    return ServiceRegistry::instance().find<UserService>();
}

// Writes the token where the program keeps it, as an earlier run would have left it.
void leaveStoredToken(const QString &dataDir, const QString &token)
{
    // Call this before startServices(), which reads the stored token. The secrets folder is the
    // one where the logout test looks for the jwt file.
    FileSecretStore(dataDir + QStringLiteral("/secrets")).writeNow(SharedPreferencesService::jwtKey, token);
}

// A bare HTTP/1.1 server on the loopback that records the requests it gets and answers each
// from `answer`: a stand-in for servers that are not ours (the development server never
// redirects anywhere).
class LoopbackHttpServer : public QObject
{
public:
    // What a test can ask about a request that came in. A body is not kept.
    struct Request
    {
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // by lower-case name
    };

    // Set this before the first request arrives: calling an empty std::function throws.
    std::function<QByteArray(const QByteArray &path)> answer;
    // In order of arrival, so the first and last entries are the two ends of a redirect.
    QList<Request> requests;

    // No port is given, so the system picks a free one. Two servers can therefore run side by side
    // in one test.
    LoopbackHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    // The port is part of an origin, so two of these servers count as different origins although
    // both are on 127.0.0.1.
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Builds a whole response. Each extra header has to bring its own line end, as in "Location:
    // x\r\n", because the blank line that ends the head follows directly. Content-Length is taken
    // from the body, and Connection: close tells the client to expect the hang-up in serve().
    static QByteArray reply(int status, const QByteArray &headers = {}, const QByteArray &body = "{}")
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
    }

private:
    void serve(QTcpSocket *socket)
    {
        // A request may arrive in several pieces, so the bytes are gathered across calls. The
        // handler holds the buffer, which goes away with the connection to the signal.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            received->append(socket->readAll());
            const qsizetype end = received->indexOf("\r\n\r\n");
            // The blank line that ends the head is not there yet; the next piece calls the handler
            // again.
            if (end < 0)
                return;
            // Splitting at the line feed leaves a carriage return at the end of each line. It does
            // no harm to the path, and trimmed() removes it from the header values.
            const QList<QByteArray> lines = received->left(end).split('\n');
            Request request;
            // The second word of a line such as "GET /email/start HTTP/1.1". value() gives an
            // empty path when the line has no second word.
            request.path = lines.constFirst().split(' ').value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                // A line without a name before its colon is passed over. A header sent twice keeps
                // its last value, since insert() replaces.
                if (colon > 0)
                    request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
            }
            // Recorded before the answer goes out, so a test that has its response also finds the
            // request.
            requests.append(request);
            socket->write(answer(request.path));
            // Closes once the written bytes have been sent, so the answer is not cut short.
            socket->disconnectFromHost();
        });
        // Frees the socket when its connection ends rather than with the server that owns it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
};

// The temporary tokens whose login channels the development server holds at this moment. Each call
// asks again, which is what the QTRY macros need.
QStringList loginTokensAtTheServer()
{
    QStringList tokens;
    for (const QJsonValue &token : DevServer::connections().value(QLatin1String("loginTokens")).toArray())
        tokens.append(token.toString());
    return tokens;
}

// How many connections the server counts on a channel. A name it does not report reads as 0.
int connectionsAtTheServer(const char *channel)
{
    return DevServer::connections().value(QLatin1String(channel)).toInt();
}

// The browser's visit to a consent page, which completes the flow at once; the page's status.
int visitConsentPage(const QUrl &consent)
{
    // Declared before the reply so that it is destroyed after it. The manager is the parent of its
    // replies and would otherwise delete one that the unique_ptr deletes again.
    QNetworkAccessManager browser;
    QNetworkRequest request(consent);
    request.setRawHeader("Accept", "application/json");
    std::unique_ptr<QNetworkReply> reply(browser.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // Ten seconds without an answer give 0, which is no HTTP status and so fails the comparison in
    // the test.
    if (!finished.wait(10000))
        return 0;
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

// Holds the world of the running test. Qt Test calls init() and cleanup() around each test
// function and around each row of its table, so no row sees the data of another.
class TestSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorld> m_world;

    // Blocks until the start routine has ended, running the event loop meanwhile. Work that the
    // services began in the background may still be going on afterwards.
    void startServices()
    {
        QCoro::waitFor(ServicesInitializer::initServices());
    }

    // The services of a program configured for the development server (reset first); false
    // when no server runs.
    bool startOnTheDevelopmentServer()
    {
        const std::optional<QString> base = DevServer::baseUrl();
        if (!base)
            return false;
        // The server is reset before the services start, so the reset cannot undo anything they
        // set up there.
        DevServer::reset();
        // Dropped first because make_unique builds the new world before the assignment would
        // destroy the old one, and the two would then exist together.
        m_world.reset();
        m_world = std::make_unique<TestWorld>(DevServer::clientEnv(*base));
        startServices();
        return true;
    }

private Q_SLOTS:
    void init() { m_world = std::make_unique<TestWorld>(); }

    // Runs after a failed or skipped test too. Many tests never start the services, so the store
    // is looked up with tryFind() and may be missing.
    void cleanup()
    {
        // The store may still be opening in the background: it ends before its folder goes.
        if (auto *hive = ServiceRegistry::instance().tryFind<HiveService>())
            QCoro::waitFor(hive->onClose());
        m_world.reset();
    }

    // An empty expected payload stands for a token with the wrong number of parts. The sample text
    // has characters outside ASCII, so bytes read as Latin-1 would show.
    void decodeReadsThePayload_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("payload");
        const QByteArray json = R"({"name":"Zoë ✓","n":1})";
        QTest::newRow("URL-safe, no padding") << QString::fromLatin1("h." + base64Url(json) + ".s")
                                             << QString::fromUtf8(json);
        // The JSON is 25 bytes long, one more than a multiple of three, so this form ends in two
        // equals signs: 36 characters against 34 in the row above. Both have to decode alike.
        QTest::newRow("standard alphabet, padded")
            << QString::fromLatin1("h." + json.toBase64() + ".s") << QString::fromUtf8(json);
        QTest::newRow("two parts") << QString::fromLatin1("h." + base64Url(json)) << QString();
        QTest::newRow("four parts") << QString::fromLatin1("h." + base64Url(json) + ".s.x") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void decodeReadsThePayload()
    {
        QFETCH(QString, token);
        QFETCH(QString, payload);
        QCOMPARE(JwtService::decode(token), payload);
    }

    // A wrong number of parts gives an empty payload, but three parts with an unreadable middle
    // throw.
    void decodeRefusesAPayloadThatIsNotBase64OfUtf8()
    {
        // The @ sign belongs to neither Base64 alphabet.
        QVERIFY_THROWS_EXCEPTION(FormatError, JwtService::decode(QStringLiteral("h.@@@@.s")));
        // This is valid Base64, but the bytes FF and FE do not occur in UTF-8, so the second stage
        // of decoding has to refuse it.
        QVERIFY_THROWS_EXCEPTION(FormatError, JwtService::decode(QString::fromLatin1("h." + base64Url("\xff\xfe") + ".s")));
    }

    // The rule behind these rows is that doubt means not usable: a missing, mistyped or unreadable
    // expiry gives false and no exception, though decode() throws for some tokens.
    void tokenIsUsableOnlyWithAFutureExpiry_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("usable");
        // Read once, so the rows share one moment. An hour ahead leaves ample time for the table
        // to run.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const auto withExp = [](const QJsonValue &exp) { return makeToken({{QStringLiteral("exp"), exp}}); };
        QTest::newRow("an hour ahead") << std::optional(withExp(double(now + 3600))) << true;
        QTest::newRow("one second past") << std::optional(withExp(double(now - 1))) << false;
        QTest::newRow("no exp") << std::optional(makeToken({{QStringLiteral("sub"), 1}})) << false;
        // The moment is right, but a number written as text does not count as an expiry.
        QTest::newRow("exp as text") << std::optional(withExp(QString::number(now + 3600))) << false;
        // Far beyond what a 64-bit integer holds. It still counts as the future, so the check has
        // to deal with the size without a wrapped conversion.
        QTest::newRow("absurd exp") << std::optional(withExp(1e300)) << true;
        // Three parts that decode well, so the failure comes from the JSON stage.
        QTest::newRow("payload not JSON") << std::optional(QString::fromLatin1("h." + base64Url("nope") + ".s")) << false;
        QTest::newRow("not a token") << std::optional(QStringLiteral("garbage")) << false;
        QTest::newRow("empty") << std::optional(QString()) << false;
        QTest::newRow("absent") << std::optional<QString>() << false;
    }

    void tokenIsUsableOnlyWithAFutureExpiry()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, usable);
        QCOMPARE(JwtService::isUsable(token), usable);
    }

    // A user is accepted whole or refused whole. Rows that differ from the good user in one field
    // show which fields have to be present and of which type.
    void userDecodingIsStrict_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("valid");
        const QJsonObject good = userJson(QStringLiteral("ada@example.com"), {QStringLiteral("a@example.com")});
        // Both helpers change a copy, so good stays complete for the rows after them.
        const auto without = [&good](const QString &key) {
            QJsonObject copy = good;
            copy.remove(key);
            return copy;
        };
        const auto with = [&good](const QString &key, const QJsonValue &value) {
            QJsonObject copy = good;
            copy.insert(key, value);
            return copy;
        };
        QJsonObject accountWithoutToken = account(QStringLiteral("a@example.com"));
        accountWithoutToken.remove(QStringLiteral("access_token"));

        QTest::newRow("complete") << good << true;
        // Null counts the same as the missing field in the row above.
        QTest::newRow("google_emails null") << with(QStringLiteral("google_emails"), QJsonValue::Null) << true;
        // The entries are plain numbers and still pass, so the list is not checked item by item.
        QTest::newRow("google_emails list") << with(QStringLiteral("google_emails"), QJsonArray{1, 2}) << true;
        QTest::newRow("no first_name") << without(QStringLiteral("first_name")) << false;
        // The word "true" as text is not taken for a boolean.
        QTest::newRow("verified_email as text") << with(QStringLiteral("verified_email"), QStringLiteral("true")) << false;
        QTest::newRow("no google_information") << without(QStringLiteral("google_information")) << false;
        QTest::newRow("google_information not a list") << with(QStringLiteral("google_information"), QJsonObject{}) << false;
        // One linked account that cannot be read fails the whole user; it is not quietly left out.
        QTest::newRow("account without access_token")
            << with(QStringLiteral("google_information"), QJsonArray{accountWithoutToken}) << false;
        QTest::newRow("google_emails as text") << with(QStringLiteral("google_emails"), QStringLiteral("x")) << false;
    }

    void userDecodingIsStrict()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, valid);
        if (valid) {
            const User user = User::fromToken(tokenFor(json));
            QCOMPARE(user.emailAddress, QStringLiteral("ada@example.com"));
            // The accounts come from google_information and not from the user's own address, which
            // is why the two differ in this sample.
            QCOMPARE(user.accountEmails(), QStringList{QStringLiteral("a@example.com")});
        } else {
            QVERIFY_THROWS_EXCEPTION(FormatError, User::fromToken(tokenFor(json)));
        }
    }

    // Shows that the token and the plain settings are kept apart on disk, and that a second
    // service object can read both again.
    void preferencesKeepTheTokenOutOfTheSettingsFile()
    {
        startServices();
        // waitForOutcome() hands back the name of an error in place of an exception, so an empty
        // errorKind means the write succeeded.
        QVERIFY(waitForOutcome(preferences().setString(SharedPreferencesService::jwtKey, QStringLiteral("s3cret"))).errorKind.isEmpty());
        QVERIFY(waitForOutcome(preferences().setString(SharedPreferencesService::selectedProfileKey, QStringLiteral("a@example.com"))).errorKind.isEmpty());

        QFile settings(m_world->dataDir() + QStringLiteral("/settings.ini"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray text = settings.readAll();
        // The other value has to be there first. Without it, the missing token would prove
        // nothing, since the file might be empty.
        QVERIFY(text.contains("a@example.com"));
        QVERIFY(!text.contains("s3cret"));

        // A new run reads both back.
        SharedPreferencesService reopened;
        QVERIFY(waitForOutcome(reopened.init()).errorKind.isEmpty());
        QCOMPARE(reopened.getString(SharedPreferencesService::jwtKey), std::optional<QString>(QStringLiteral("s3cret")));
        QCOMPARE(reopened.getString(SharedPreferencesService::selectedProfileKey),
                 std::optional<QString>(QStringLiteral("a@example.com")));
    }

    // A failed write has to be reported and must leave no trace in memory, or the program would go
    // on with a value that the next run does not have.
    void unwritablePreferencesFailAndKeepTheOldValue()
    {
        // A folder where the settings file should be: the store cannot be written.
        const QString blocked = m_world->dataDir() + QStringLiteral("/blocked.ini");
        QVERIFY(QDir().mkpath(blocked));
        SharedPreferencesService service(nullptr, blocked);
        // Opening the store still succeeds, so the trouble shows at the first write.
        QVERIFY(waitForOutcome(service.init()).errorKind.isEmpty());
        const auto outcome = waitForOutcome(service.setString(SharedPreferencesService::selectedProfileKey, QStringLiteral("x@example.com")));
        QCOMPARE(outcome.errorKind, QStringLiteral("IoError"));
        // Nothing was stored before, so keeping the old value means that there is still none.
        QVERIFY(!service.getString(SharedPreferencesService::selectedProfileKey));
    }

    // With no profile stored, the first linked account is chosen. The choice is also written down
    // for the next run.
    void startRestoresTheUserAndPicksTheFirstAccount()
    {
        leaveStoredToken(m_world->dataDir(), tokenFor(userJson(QStringLiteral("ada@example.com"),
                                                               {QStringLiteral("first@example.com"), QStringLiteral("second@example.com")})));
        startServices();
        // The user is restored in the background, so the profile may still be empty when
        // startServices() returns.
        QTRY_COMPARE(users().selectedProfile(), QStringLiteral("first@example.com"));
        QVERIFY(users().isSignedIn());
        QCOMPARE(preferences().getString(SharedPreferencesService::selectedProfileKey),
                 std::optional<QString>(QStringLiteral("first@example.com")));
    }

    void startKeepsAStoredSelectedProfile()
    {
        leaveStoredToken(m_world->dataDir(), tokenFor(userJson(QStringLiteral("ada@example.com"),
                                                               {QStringLiteral("first@example.com"), QStringLiteral("second@example.com")})));
        {
            // Stands for a previous run. Its scope closes before the services start, so the choice
            // reaches them through the stored settings.
            SharedPreferencesService earlierRun;
            QCoro::waitFor(earlierRun.init());
            QCoro::waitFor(earlierRun.setString(SharedPreferencesService::selectedProfileKey, QStringLiteral("second@example.com")));
        }
        startServices();
        QTRY_VERIFY(users().isSignedIn());
        // The second account, because the first would also be the default and would not show that
        // the stored choice was used.
        QTRY_COMPARE(users().selectedProfile(), QStringLiteral("second@example.com"));
    }

    // Which stored tokens count as a signed-in user at start. An empty token stands for nothing
    // stored.
    void storedSessionDecidesTheFirstScreen_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("signedIn");
        const QJsonObject user = userJson(QStringLiteral("ada@example.com"), {QStringLiteral("a@example.com")});
        QTest::newRow("valid") << tokenFor(user) << true;
        QTest::newRow("expired one second ago") << tokenFor(user, -1) << false;
        QTest::newRow("two parts") << QStringLiteral("a.b") << false;
        // The expiry is good and only the user is missing, so this token is usable and yet signs
        // no one in.
        QTest::newRow("valid expiry, no user") << makeToken({{QStringLiteral("exp"), 4e9}}) << false;
        QTest::newRow("none") << QString() << false;
    }

    void storedSessionDecidesTheFirstScreen()
    {
        QFETCH(QString, token);
        QFETCH(bool, signedIn);
        if (!token.isEmpty())
            leaveStoredToken(m_world->dataDir(), token);
        startServices();
        // A bad token is no error here: the call succeeds and returns an empty optional. That is
        // why the error is checked before the value.
        const auto user = waitForOutcome(users().getUserFromSharedPreferences());
        QVERIFY2(user.errorKind.isEmpty(), qPrintable(user.errorMessage));
        QCOMPARE(user.value->has_value(), signedIn);
        // fetchJwt() looks at the expiry and not at the user, so it also returns the token of the
        // row without a user. That row can be recognised by rebuilding its token, since its expiry
        // is a fixed number.
        QCOMPARE(QCoro::waitFor(ServiceRegistry::instance().find<JwtService>().fetchJwt()).has_value(),
                 signedIn || token == makeToken({{QStringLiteral("exp"), 4e9}}));
    }

    // A logout removes the token and the user but leaves the chosen account in the settings, so
    // that the next sign-in can take it up again.
    void logOutDropsTheSessionButKeepsTheSelectedAccount()
    {
        const QString token = tokenFor(userJson(QStringLiteral("ada@example.com"), {QStringLiteral("a@example.com"), QStringLiteral("b@example.com")}));
        leaveStoredToken(m_world->dataDir(), token);
        startServices();
        QTRY_COMPARE(users().selectedProfile(), QStringLiteral("a@example.com"));
        // The second account is chosen by hand. Were it the first, the later checks could not tell
        // a kept choice from the default.
        QCoro::waitFor(users().setSelectedProfile(QStringLiteral("b@example.com")));
        auto &channels = ServiceRegistry::instance().find<WebSocketManager>();
        const QString temporaryBefore = channels.getTemporaryToken();
        // A spy records from its creation on, so it has to exist before signOut() is called.
        QSignalSpy ended(&session(), &SessionService::sessionEnded);

        QVERIFY(waitForOutcome(session().signOut(SessionService::EndReason::SignedOut)).errorKind.isEmpty());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().value<SessionService::EndReason>(), SessionService::EndReason::SignedOut);
        QVERIFY(!preferences().getString(SharedPreferencesService::jwtKey));
        // The secret has to be gone from the disk as well as from memory, or the next start would
        // restore the session.
        QVERIFY(!QFile::exists(m_world->dataDir() + QStringLiteral("/secrets/jwt")));
        QVERIFY(!users().isSignedIn());
        QVERIFY(users().selectedProfile().isEmpty());
        QCOMPARE(preferences().getString(SharedPreferencesService::selectedProfileKey),
                 std::optional<QString>(QStringLiteral("b@example.com")));
        QVERIFY(channels.getTemporaryToken() != temporaryBefore);
        // The fresh token was not merely made but also used to ask for a login channel, so another
        // sign-in can begin at once.
        QCOMPARE(channels.loginChannelTokens().last(), channels.getTemporaryToken());

        // Signing in again in the same run: mail leaves from the account chosen before, not
        // from an empty sender.
        QSignalSpy signedIn(&session(), &SessionService::signedIn);
        // The old token has not expired, so it can serve again after the local logout.
        QVERIFY(waitForOutcome(session().signIn(token)).errorKind.isEmpty());
        QCOMPARE(signedIn.size(), 1);
        QCOMPARE(users().selectedProfile(), QStringLiteral("b@example.com"));

    }

    // Follows a whole sign-in through the real channels. The login channel waits under a temporary
    // token, the consent page makes the server send the session token through it, and the email
    // and user channels take its place. The logout then turns this round.
    void signInClosesItsLoginChannelAndLogoutEveryOther()
    {
        if (!startOnTheDevelopmentServer())
            QSKIP("the development server fixture is not running");
        auto &channels = service<WebSocketManager>();
        const QString attempt = channels.getTemporaryToken();
        // The server has to hold this channel before the visit. Otherwise the session token would
        // have no one to go to.
        QTRY_VERIFY_WITH_TIMEOUT(loginTokensAtTheServer().contains(attempt), 10000);
        const QUrl consent = QCoro::waitFor(GenerateGoogleUrl().login());

        QSignalSpy signedIn(&session(), &SessionService::signedIn);
        QCOMPARE(visitConsentPage(consent), 200);
        // The visit ends before the sign-in does, because the token still has to come back over
        // the socket.
        QTRY_COMPARE_WITH_TIMEOUT(signedIn.size(), 1, 10000);
        // The domain moves between no screens: that is the views' part.
        QVERIFY(m_world->router().stack().isEmpty());
        const std::optional<QString> session = preferences().getString(SharedPreferencesService::jwtKey);
        QVERIFY(session && !session->isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(connectionsAtTheServer("email") == 1 && connectionsAtTheServer("user") == 1, 10000);
        // The attempt is over: its login channel is gone, and the same consent again switches
        // no account.
        QVERIFY(!channels.loginSocket());
        // The client drops its socket at once, but the server notices a little later, so this side
        // is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(!loginTokensAtTheServer().contains(attempt), 10000);
        // A conflict, because no channel waits for that temporary token any more. The stored
        // session has to stay as it was.
        QCOMPARE(visitConsentPage(consent), 409);
        QCOMPARE(preferences().getString(SharedPreferencesService::jwtKey), session);

        // The local variable session hides the accessor of the same name, so the call needs the
        // leading colons.
        QVERIFY(waitForOutcome(::session().signOut(SessionService::EndReason::SignedOut)).errorKind.isEmpty());
        QVERIFY(!channels.emailSocket());
        QVERIFY(!channels.userSocket());
        QTRY_VERIFY_WITH_TIMEOUT(connectionsAtTheServer("email") == 0 && connectionsAtTheServer("user") == 0, 10000);
        // The whole list is compared, so the check also fails if an older login channel is still
        // open.
        QTRY_COMPARE_WITH_TIMEOUT(loginTokensAtTheServer(), QStringList{channels.getTemporaryToken()}, 10000);
        // A renewal for the ended session reaches no one, so nothing signs the user back in.
        const QJsonObject renewal = DevServer::request("POST", QStringLiteral("/__dev/realtime/renew"), QJsonObject{}).toObject();
        // The server reports how many connections it reached with the renewed token, and after the
        // logout that has to be none.
        QCOMPARE(renewal.value(QLatin1String("connections")).toInt(), 0);
        QVERIFY(!preferences().getString(SharedPreferencesService::jwtKey));
    }

    // A sign-in uses up its login channel before the user is read. When the reading fails, a new
    // channel has to be opened, or the program would have no way to sign in until its next start.
    void failedSignInOpensALoginChannelForTheNextAttempt()
    {
        if (!startOnTheDevelopmentServer())
            QSKIP("the development server fixture is not running");
        auto &channels = service<WebSocketManager>();
        const QString attempt = channels.getTemporaryToken();
        // A token whose user cannot be read: the sign-in fails after its channel was closed.
        QVERIFY(waitForOutcome(channels.onUserReady(QJsonObject{{QStringLiteral("token"), makeToken({{QStringLiteral("exp"), 4e9}})}}))
                    .errorKind.isEmpty());
        // The same kind of token given straight to signIn() shows the FormatError, which
        // onUserReady() above does not pass on to its caller.
        const auto outcome = waitForOutcome(session().signIn(makeToken({{QStringLiteral("exp"), 4e9}})));
        QCOMPARE(outcome.errorKind, QStringLiteral("FormatError"));
        // The old temporary token is spent, so the next attempt gets one of its own.
        QVERIFY(channels.getTemporaryToken() != attempt);
        QVERIFY(channels.loginSocket());
        QTRY_COMPARE_WITH_TIMEOUT(loginTokensAtTheServer(), QStringList{channels.getTemporaryToken()}, 10000);
    }

    // Opening a channel again has to close the earlier connection. With two open, each event would
    // arrive twice.
    void reopeningAChannelReplacesItsConnection()
    {
        if (!startOnTheDevelopmentServer())
            QSKIP("the development server fixture is not running");
        auto &channels = service<WebSocketManager>();
        const QString token = DevServer::mintToken();
        QCoro::waitFor(users().updateUser(token));
        QCoro::waitFor(channels.handleEmailEvents(token));
        QCoro::waitFor(channels.handleUserEvents(token));
        // A QPointer turns null when its object is deleted, so it can tell later whether the first
        // client is really gone without touching freed memory.
        const QPointer<SocketIoClient> firstEmail = channels.emailSocket();
        const QPointer<SocketIoClient> firstUser = channels.userSocket();
        QTRY_VERIFY_WITH_TIMEOUT(firstEmail->isConnected() && firstUser->isConnected(), 10000);

        // As a second sign-in in the same run does.
        QCoro::waitFor(channels.handleEmailEvents(token));
        QCoro::waitFor(channels.handleUserEvents(token));
        // Gone by the time the calls return, so these two checks need no waiting.
        QVERIFY(!firstEmail);
        QVERIFY(!firstUser);
        QTRY_VERIFY_WITH_TIMEOUT(channels.emailSocket()->isConnected() && channels.userSocket()->isConnected(), 10000);
        // Waits for exactly one, since the server may still count the replaced connection for a
        // moment.
        QTRY_COMPARE_WITH_TIMEOUT(connectionsAtTheServer("email"), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(connectionsAtTheServer("user"), 1, 10000);
        // The login channel too: a logout's new one replaces the one opened at start.
        const QPointer<SocketIoClient> firstLogin = channels.loginSocket();
        QCoro::waitFor(channels.refreshTemporaryToken());
        QVERIFY(!firstLogin);
        QTRY_COMPARE_WITH_TIMEOUT(loginTokensAtTheServer(), QStringList{channels.getTemporaryToken()}, 10000);
    }

    // The refusal may come while the import waits on the channel or before it begins. Each order
    // has its own right outcome.
    void refusedEmailChannelEndsTheImportWait_data()
    {
        QTest::addColumn<bool>("waitingBeforeTheRefusal");
        QTest::newRow("refused while the import waits") << true;
        QTest::newRow("refused before the import begins") << false;
    }

    // An import shows a waiting view until the email channel brings news. If the server refuses
    // the channel, no news will come, so the refusal has to end the wait itself.
    void refusedEmailChannelEndsTheImportWait()
    {
        QFETCH(bool, waitingBeforeTheRefusal);
        if (!startOnTheDevelopmentServer())
            QSKIP("the development server fixture is not running");
        auto &channels = service<WebSocketManager>();
        auto &emails = service<EmailService>();
        // Not signed by the server: it refuses the channel.
        const QString refused = tokenFor(userJson(QStringLiteral("ada@example.com"), {QStringLiteral("a@example.com")}));
        // Sets the user from a token that reads well on this side. The server refuses it, since
        // the test made it up.
        QCoro::waitFor(users().updateUser(refused));
        // The start's loading of the stored mail is over.
        QTRY_VERIFY(!emails.isLoading());
        // Loading has to be over before this point, because the import uses the same flag and the
        // check below waits for it to fall.
        QCoro::waitFor(channels.handleEmailEvents(refused));

        if (waitingBeforeTheRefusal) {
            // The dialog's steps: its waiting view, then the wait on the channel, still connecting.
            emails.setIsLoading(true);
            // True means that the wait has begun. It is possible while the channel is still
            // connecting.
            QVERIFY(channels.waitForImport());
            QTRY_VERIFY_WITH_TIMEOUT(!emails.isLoading(), 10000);
            // One notice and no more tells the user why the waiting view closed.
            QCOMPARE(m_world->noticeTexts(), QStringList{notice_texts::somethingWentWrong});
        } else {
            // Waits until the client has given up, so that the import in this row surely starts
            // after the refusal.
            QTRY_VERIFY_WITH_TIMEOUT(!channels.emailSocket()->isActive(), 10000);
            // Nothing waited: the refusal alone shows nothing, and no wait can begin.
            QVERIFY(m_world->noticeTexts().isEmpty());
            // False tells the caller not to show a waiting view, as nothing would ever close it.
            QVERIFY(!channels.waitForImport());
        }
        QVERIFY(!channels.isImportWaiting());
    }

    void sessionCookieStaysWithTheApiOrigin_data()
    {
        QTest::addColumn<bool>("toAnotherOrigin");
        QTest::newRow("redirect within the API origin") << false;
        QTest::newRow("redirect to another origin") << true;
    }

    // The client asks for /email/start and is sent on to /email/landing, on the same server or on
    // another. The session cookie may go along only within the API's own origin, and a renewed
    // token is accepted only from there.
    void sessionCookieStaysWithTheApiOrigin()
    {
        QFETCH(bool, toAnotherOrigin);
        LoopbackHttpServer api;
        LoopbackHttpServer elsewhere;
        const QString target = (toAnotherOrigin ? elsewhere.origin() : api.origin()) + QStringLiteral("/email/landing");
        const QString landingToken = tokenFor(userJson(QStringLiteral("ada@example.com"), {QStringLiteral("a@example.com")}));
        // Both servers answer alike and go by the path, so the rows differ in nothing but the
        // redirect target.
        const auto answer = [&target, &landingToken](const QByteArray &path) {
            if (path == "/email/start")
                return LoopbackHttpServer::reply(302, "Location: " + target.toUtf8() + "\r\n");
            return LoopbackHttpServer::reply(200, "auth_token: " + landingToken.toUtf8() + "\r\n");
        };
        api.answer = answer;
        elsewhere.answer = answer;
        m_world.reset();
        // The address holds a port that is known only once the server listens, so the
        // configuration is written after the servers exist.
        m_world = std::make_unique<TestWorld>(QStringLiteral("API_URL=%1\n").arg(api.origin()));
        startServices();
        // Not a real token, which makes it easy to recognise in the cookie header. It is sent as
        // stored.
        QCoro::waitFor(preferences().setString(SharedPreferencesService::jwtKey, QStringLiteral("session-token")));

        ApiService client;
        const ApiResponse response = QCoro::waitFor(client.get(QStringLiteral("/email/start")));
        QVERIFY2(response.ok(), qPrintable(response.error.value_or(QString())));
        QCOMPARE(api.requests.constFirst().headers.value("cookie"), QByteArray("auth_token=session-token"));
        // Within one origin the same server gets both requests, so its last one is the landing.
        const auto &landing = (toAnotherOrigin ? elsewhere : api).requests.constLast();
        QCOMPARE(landing.path, QByteArray("/email/landing"));
        // An absent header reads as an empty value.
        QCOMPARE(landing.headers.value("cookie"), toAnotherOrigin ? QByteArray() : QByteArray("auth_token=session-token"));
        // The landing page offers a new token in both rows. Coming from another origin, it has to
        // be ignored, or any redirect target could replace the session.
        QCOMPARE(preferences().getString(SharedPreferencesService::jwtKey),
                 std::optional<QString>(toAnotherOrigin ? QStringLiteral("session-token") : landingToken));
    }

    // A server can renew the session token in a response header. The rows list what has to hold
    // before the new one replaces the old: three readable parts, a future expiry and a complete
    // user.
    void renewedTokenIsReadBeforeItIsStored_data()
    {
        QTest::addColumn<QString>("renewed");
        QTest::addColumn<bool>("stored");
        const QJsonObject ada = userJson(QStringLiteral("ada@example.com"), {QStringLiteral("a@example.com")});
        QTest::newRow("usable") << tokenFor(ada) << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("two parts") << QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjR9") << false;
        QTest::newRow("payload not JSON") << QStringLiteral("eyJhbGciOiJIUzI1NiJ9.bm90IGpzb24.c2ln") << false;
        QTest::newRow("expired") << tokenFor(ada, -60) << false;
        QTest::newRow("no expiry") << makeToken({{QStringLiteral("user"), ada}}) << false;
        QTest::newRow("no user") << makeToken({{QStringLiteral("exp"), 4e9}}) << false;
        QTest::newRow("user without its accounts") << tokenFor({{QStringLiteral("first_name"), QStringLiteral("Ada")}}) << false;
        // It splits into three parts and its payload reads well, but placed in a Cookie header the
        // rest would become a cookie of its own. The text as a whole has to be checked, not just
        // the payload.
        QTest::newRow("a second cookie after it") << tokenFor(ada) + QStringLiteral("; admin=1") << false;
    }

    // Each row answers one request with the renewed token and then looks at three places: the
    // store, the log and the cookie of the next request.
    void renewedTokenIsReadBeforeItIsStored()
    {
        QFETCH(QString, renewed);
        QFETCH(bool, stored);
        LoopbackHttpServer api;
        api.answer = [&renewed](const QByteArray &) {
            return LoopbackHttpServer::reply(200, "auth_token: " + renewed.toUtf8() + "\r\n");
        };
        m_world.reset();
        m_world = std::make_unique<TestWorld>(QStringLiteral("API_URL=%1\n").arg(api.origin()));
        startServices();
        const QString before = tokenFor(userJson(QStringLiteral("ada@example.com"), {QStringLiteral("a@example.com")}));
        QCoro::waitFor(preferences().setString(SharedPreferencesService::jwtKey, before));

        // Has to exist before the request, since the warning is written while the response is
        // handled.
        LogCapture log;
        ApiService client;
        QVERIFY(QCoro::waitFor(client.get(QStringLiteral("/email/x"))).ok());
        // A refused renewal leaves the earlier token in place; the request itself still succeeds.
        QCOMPARE(preferences().getString(SharedPreferencesService::jwtKey), std::optional<QString>(stored ? renewed : before));
        // (An empty header field may not reach the client at all: nothing to warn of then.)
        if (!renewed.isEmpty())
            QCOMPARE(log.contains(QStringLiteral("a renewed session token ignored")), !stored);
        // The session goes on with the token in use.
        QVERIFY(QCoro::waitFor(client.get(QStringLiteral("/email/y"))).ok());
        // A second request shows which token the client really uses now, beyond what the store
        // says.
        QCOMPARE(api.requests.constLast().headers.value("cookie"), QByteArray("auth_token=" + (stored ? renewed : before).toUtf8()));
    }

    // Plain http and ws are accepted for this machine alone, unless a setting allows more. The
    // second column names the key that is to be blamed.
    void plainAddressesOfOtherMachinesAreRefused_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("refusedKey"); // empty: the configuration is accepted
        QTest::newRow("nothing set: the development server here") << "" << "";
        QTest::newRow("https and wss elsewhere")
            << "API_URL=https://mail.example.com\nWEB_SOCKET_URL=wss://mail.example.com/user\n"
               "WEB_SOCKET_EMAIL_URL=https://mail.example.com/email\nWEB_SOCKET_LOGIN_URL=wss://mail.example.com/login"
            << "";
        QTest::newRow("http on 127.0.0.1") << "API_URL=http://127.0.0.1:3000" << "";
        // The whole 127.x.x.x range is this machine, not just the usual 127.0.0.1.
        QTest::newRow("http on 127.0.0.2") << "API_URL=http://127.0.0.2:3000" << "";
        // Host names are compared without regard to case.
        QTest::newRow("http on localhost") << "API_URL=http://LOCALHOST:3000" << "";
        QTest::newRow("http on ::1") << "API_URL=http://[::1]:3000" << "";
        QTest::newRow("http elsewhere") << "API_URL=http://mail.example.com" << "API_URL";
        // The name has to match in full. A test of its beginning would accept this host, which can
        // be any machine.
        QTest::newRow("http on a name that begins like this machine's")
            << "API_URL=http://localhost.example.com" << "API_URL";
        // A private address is still another machine, so the traffic would cross a network in
        // clear text.
        QTest::newRow("http on the local network") << "API_URL=http://192.168.1.20:3000" << "API_URL";
        QTest::newRow("ws channel elsewhere") << "WEB_SOCKET_EMAIL_URL=ws://mail.example.com/email" << "WEB_SOCKET_EMAIL_URL";
        QTest::newRow("http channel elsewhere") << "WEB_SOCKET_LOGIN_URL=http://10.0.0.5:3000/login" << "WEB_SOCKET_LOGIN_URL";
        QTest::newRow("allowed by the setting") << "API_URL=http://mail.example.com\nALLOW_PLAIN_HTTP=true" << "";
        // The setting has to say yes; being present is not enough.
        QTest::newRow("a setting that does not allow") << "API_URL=http://mail.example.com\nALLOW_PLAIN_HTTP=no" << "API_URL";
    }

    void plainAddressesOfOtherMachinesAreRefused()
    {
        QFETCH(QString, config);
        QFETCH(QString, refusedKey);
        m_world.reset();
        m_world = std::make_unique<TestWorld>(config);
        // Reads the configuration alone, so the services are not started in this test.
        const std::optional<QString> refusal = server_addresses::clearTextRefusal();
        QCOMPARE(refusal.has_value(), !refusedKey.isEmpty());
        if (refusal) {
            // The message opens with the offending key and value, and also names the setting that
            // lifts the refusal.
            QVERIFY2(refusal->startsWith(refusedKey + u'='), qPrintable(*refusal));
            QVERIFY2(refusal->contains(u"ALLOW_PLAIN_HTTP=true"), qPrintable(*refusal));
        }
    }

    // A new token replaces the user but does not touch the chosen profile.
    void updateUserReplacesTheUserAndKeepsTheProfile()
    {
        startServices();
        // This address is not among the accounts of the token below, so it stays as it was set and
        // is not checked against them.
        QCoro::waitFor(users().setSelectedProfile(QStringLiteral("kept@example.com")));
        const QString token = tokenFor(userJson(QStringLiteral("other@example.com"), {QStringLiteral("o@example.com")}));
        QVERIFY(waitForOutcome(users().updateUser(token)).errorKind.isEmpty());
        QCOMPARE(users().user()->emailAddress, QStringLiteral("other@example.com"));
        QCOMPARE(users().selectedProfile(), QStringLiteral("kept@example.com"));
        QCOMPARE(preferences().getString(SharedPreferencesService::jwtKey), std::optional<QString>(token));

        // A token without a readable user is still stored, and the operation fails.
        const QString broken = makeToken({{QStringLiteral("exp"), 4e9}});
        // Here the token is stored first and read afterwards, the other way round from a token
        // renewed by a response header. The caller learns of the failure, but the store already
        // holds the new text.
        QCOMPARE(waitForOutcome(users().updateUser(broken)).errorKind, QStringLiteral("FormatError"));
        QCOMPARE(preferences().getString(SharedPreferencesService::jwtKey), std::optional<QString>(broken));
    }

    // Each setter sends its own signal once and the general update signal once, so two changes add
    // up to two updates.
    void observableStateNotifies()
    {
        startServices();
        QSignalSpy update(&users(), &UserService::update);
        QSignalSpy loading(&users(), &UserService::isLoadingChanged);
        QSignalSpy profile(&users(), &UserService::selectedProfileChanged);
        QCoro::waitFor(users().setIsLoading(true));
        QCoro::waitFor(users().setSelectedProfile(QStringLiteral("p@example.com")));
        QCOMPARE(loading.size(), 1);
        QCOMPARE(profile.size(), 1);
        QCOMPARE(update.size(), 2);
        QVERIFY(users().isLoading());
    }

    void channelAddressesAndTemporaryToken()
    {
        m_world.reset();
        m_world = std::make_unique<TestWorld>(QStringLiteral("WEB_SOCKET_URL=http://server:9/user\n"));
        startServices();
        auto &registry = ServiceRegistry::instance();
        // A second manager beside the registered one, because that one has already been
        // initialised by the start and could not show the state before onInit().
        WebSocketManager manager(users(), registry.find<EmailService>());
        QCOMPARE(manager.webSocketUrl(), QStringLiteral("http://server:9/user"));
        // Only the user channel is configured, so the other two fall back to the development
        // server on this machine.
        QCOMPARE(manager.webSocketEmailUrl(), QStringLiteral("http://127.0.0.1:3000/email"));
        QCOMPARE(manager.webSocketLoginUrl(), QStringLiteral("http://127.0.0.1:3000/login"));
        QVERIFY(manager.getTemporaryToken().isEmpty());
        QCoro::waitFor(manager.onInit());
        // Version 1, the time-based kind of UUID. It exists only from onInit() on, as the check
        // above shows.
        QCOMPARE(QUuid(manager.getTemporaryToken()).version(), QUuid::Time);
        QCOMPARE(manager.loginChannelTokens(), QStringList{manager.getTemporaryToken()});
    }

    // Looks each service up in the registry once the start has returned, and checks what the start
    // has already set going.
    void servicesAreEnteredInOrder()
    {
        startServices();
        auto &registry = ServiceRegistry::instance();
        QVERIFY(registry.tryFind<JwtService>());
        QVERIFY(registry.tryFind<UserService>());
        QVERIFY(registry.tryFind<SharedPreferencesService>());
        QVERIFY(registry.tryFind<WebSocketManager>());
        // The manager's start hook asked for a login channel at once.
        QCOMPARE(registry.find<WebSocketManager>().loginChannelTokens().size(), 1);
        // The user service works with a token service of its own.
        QVERIFY(&registry.find<UserService>().jwtService() != &registry.find<JwtService>());
    }

    // Each row calls an endpoint function and compares the path it builds. Identifiers are
    // percent-encoded, so none can add a segment of its own.
    void endpointPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString id = QStringLiteral("65f0a1");
        QTest::newRow("getEmail") << EmailEndpoint::getEmail(id).path << "/email/65f0a1";
        QTest::newRow("removeEmailTag") << EmailEndpoint::removeEmailTag(id).path << "/email/65f0a1/remove-tag";
        QTest::newRow("archiveEmail") << EmailEndpoint::archiveEmail(id).path << "/email/archive/65f0a1";
        QTest::newRow("trashEmail") << EmailEndpoint::trashEmail(id).path << "/email/trash/65f0a1";
        QTest::newRow("moveToInbox") << EmailEndpoint::moveToInbox(id).path << "/email/move/inbox/65f0a1";
        QTest::newRow("pinEmail") << EmailEndpoint::pinEmail(id).path << "/email/pin/65f0a1";
        QTest::newRow("unpinEmail") << EmailEndpoint::unpinEmail(id).path << "/email/unpin/65f0a1";
        QTest::newRow("deleteEmail") << EmailEndpoint::deleteEmail(id).path << "/email/delete/65f0a1";
        QTest::newRow("sendEmail") << EmailEndpoint::sendEmail().path << "/email/send";
        QTest::newRow("replyEmail") << EmailEndpoint::replyEmail(id).path << "/email/65f0a1/reply";
        QTest::newRow("draftEmail") << EmailEndpoint::draftEmail().path << "/email/draft/create";
        // The slash inside the attachment id becomes %2F and so stays within one segment.
        QTest::newRow("downloadAttachment") << EmailEndpoint::downloadAttachment(id, QStringLiteral("att/1")).path
                                            << "/email/download/email/65f0a1/attachment/att%2F1";
        QTest::newRow("downloadAttachments") << EmailEndpoint::downloadAttachments(id).path
                                             << "/email/download/email/65f0a1/attachments";
        // Without the encoding this id would lead out of /email/pin and name another operation.
        QTest::newRow("id with a slash") << EmailEndpoint::pinEmail(QStringLiteral("../delete/x")).path
                                         << "/email/pin/..%2Fdelete%2Fx";
        // The letter is encoded as its two UTF-8 bytes, C3 and A9.
        QTest::newRow("non-ASCII id") << EmailEndpoint::getEmail(QStringLiteral("é")).path << "/email/%C3%A9";
    }

    void endpointPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(path, expected);
    }

    // Dots are left alone by percent-encoding, so these two would reach the URL as path steps:
    // ".." would drop the segment before it. They are refused with an exception.
    void dotSegmentIdentifiersAreRefused()
    {
        QVERIFY_THROWS_EXCEPTION(FormatError, EmailEndpoint::getEmail(QStringLiteral("..")));
        QVERIFY_THROWS_EXCEPTION(FormatError, EmailEndpoint::deleteEmail(QStringLiteral(".")));
    }

    // Three calls leave two notices. An error keeps its place, while a later notice of another
    // kind replaces one that is still waiting.
    void snackbarFeedsTheOneQueue()
    {
        OstrelSnackbar::showErrorSnackbar(QStringLiteral("Email not found."));
        OstrelSnackbar::showSuccessSnackbar(QStringLiteral("Email sent successfully."));
        OstrelSnackbar::showInfoSnackbar();
        // Behind the error, the latest of the others only: the info notice took the success's place.
        QTRY_COMPARE(m_world->notices().size(), 2);
        const QList<Notice> expected{{Notice::Kind::Error, QStringLiteral("Email not found.")},
                                     {Notice::Kind::Info, QStringLiteral("Coming soon!")}};
        QCOMPARE(m_world->notices(), expected);
        QCOMPARE(OstrelSnackbar::look(Notice::Kind::Error).cornerRadius, 5);
        QCOMPARE(OstrelSnackbar::look(Notice::Kind::Success).glyph, u'\xEB28');
        QCOMPARE(OstrelSnackbar::look(Notice::Kind::Info).backgroundArgb, 0xFF2196F3u);
    }

    // Checks the link for signing in: its parameters, their order and the temporary token inside
    // state, by which the server finds the waiting login channel.
    void signInConsentUrlCarriesTheTemporaryToken()
    {
        m_world.reset();
        // The client id holds a plus sign and an ampersand, which would be altered or split the
        // query if they were not encoded.
        m_world = std::make_unique<TestWorld>(QStringLiteral(
            "GOOGLE_CLIENT_ID=client+id&x\nGOOGLE_OAUTH_REDIRECT_URL=http://127.0.0.1:3000/auth/google/callback\n"));
        startServices();
        const GenerateGoogleUrl generator;
        QCOMPARE(generator.authorizationUrl(), GenerateGoogleUrl::googleAuthorizationEndpoint);

        const QUrl url = QCoro::waitFor(generator.login());
        const QUrlQuery query(url);
        QStringList keys;
        // Items come in the order of the URL, so the comparison below fixes the order as well as
        // the names.
        for (const auto &item : query.queryItems())
            keys.append(item.first);
        QCOMPARE(keys, (QStringList{QStringLiteral("redirect_uri"), QStringLiteral("client_id"), QStringLiteral("access_type"),
                                    QStringLiteral("response_type"), QStringLiteral("prompt"), QStringLiteral("scope"),
                                    QStringLiteral("state")}));
        const auto value = [&query](const char *key) {
            // Full decoding undoes the percent signs. QUrlQuery does not turn a plus sign into a
            // space, so the client id has to come back exactly as configured.
            return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
        };
        QCOMPARE(value("client_id"), QStringLiteral("client+id&x"));
        QCOMPARE(value("redirect_uri"), QStringLiteral("http://127.0.0.1:3000/auth/google/callback"));
        QCOMPARE(value("scope").split(u' ').size(), 2);
        QCOMPARE(value("access_type"), QStringLiteral("offline"));
        const QByteArray state = value("state").toUtf8();
        const QString temporaryToken = ServiceRegistry::instance().find<WebSocketManager>().getTemporaryToken();
        // Compared as raw bytes, so the order of the two keys and the absence of spaces count too.
        QCOMPARE(state, QByteArray("{\"action\":\"login\",\"jwt\":\"" + temporaryToken.toUtf8() + "\"}"));

        // After a logout the next attempt carries the new temporary token.
        QCoro::waitFor(session().signOut(SessionService::EndReason::SignedOut));
        // The generator was made before the logout, so it has to read the temporary token at each
        // call and not keep it.
        const QUrlQuery next(QCoro::waitFor(generator.login()));
        const QJsonObject nextState = QJsonDocument::fromJson(next.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toUtf8()).object();
        QVERIFY(nextState.value(QLatin1String("jwt")).toString() != temporaryToken);
    }

    // The link for importing mail differs from the one for signing in: it asks for six scopes in
    // place of two, and its state carries the session token in place of the temporary one.
    void importConsentUrlAndTheDevelopmentEndpoint()
    {
        m_world.reset();
        m_world = std::make_unique<TestWorld>(QStringLiteral("GOOGLE_AUTH_URL=http://127.0.0.1:3000/dev/consent\n"));
        const GenerateGoogleUrl generator;
        // The session token is passed in, so this works without the services and needs no waiting.
        const QUrl url = generator.email(QStringLiteral("session.jwt.text"));
        QCOMPARE(url.toString(QUrl::RemoveQuery), QStringLiteral("http://127.0.0.1:3000/dev/consent"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).split(u' '), GenerateGoogleUrl::emailScopes);
        QCOMPARE(GenerateGoogleUrl::emailScopes.size(), 6);
        const QJsonObject state = QJsonDocument::fromJson(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toUtf8()).object();
        QCOMPARE(state.value(QLatin1String("action")).toString(), QStringLiteral("email"));
        QCOMPARE(state.value(QLatin1String("jwt")).toString(), QStringLiteral("session.jwt.text"));
        // No client id is configured here, and the link is still built, with an empty value.
        QVERIFY(query.queryItemValue(QStringLiteral("client_id")).isEmpty());
    }

    // The columns hold the action and the values expected from it. An unused text column is empty
    // and so matches any text, since every string contains the empty one.
    void commandLine_data()
    {
        using Action = startup_options::CommandLine::Action;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("envFile");
        QTest::addColumn<QString>("mailto");
        QTest::addColumn<QString>("textHas"); // part of the help, version or refusal text
        // Puts the program path first, as in a real argument list, so that the rows name just what
        // the user types.
        const auto args = [](std::initializer_list<const char *> items) {
            QStringList list{QStringLiteral("/usr/bin/ostrel")};
            for (const char *item : items)
                list.append(QString::fromUtf8(item));
            return list;
        };
        QTest::newRow("nothing") << args({}) << Action::Run << QString() << QString() << QString();
        QTest::newRow("--env FILE") << args({"--env", "a.env"}) << Action::Run << "a.env" << QString() << QString();
        QTest::newRow("--env=FILE") << args({"--env=b.env"}) << Action::Run << "b.env" << QString() << QString();
        // These belong to Qt and have to be let through. The word offscreen is the value of an
        // option; taken as an argument of its own, it would be refused for not being a mailto:
        // address.
        QTest::newRow("Qt's own options pass") << args({"-platform", "offscreen", "-reverse", "--light"}) << Action::Run
                                               << QString() << QString() << QString();
        QTest::newRow("mailto") << args({"mailto:a@b.org?subject=Hi%20there"}) << Action::Run << QString()
                                << "mailto:a@b.org?subject=Hi%20there" << QString();
        QTest::newRow("--help") << args({"--help"}) << Action::Help << QString() << QString() << "--env <file>";
        QTest::newRow("-h names the program") << args({"-h"}) << Action::Help << QString() << QString() << "Usage: ostrel";
        // The version request wins over the rest of the line: the file given with --env is not
        // reported.
        QTest::newRow("--version") << args({"--version", "--env", "x"}) << Action::Version << QString() << QString()
                                   << "ostrel 9.8.7";
        QTest::newRow("unknown option") << args({"--frobnicate"}) << Action::Refuse << QString() << QString()
                                        << "Unknown option 'frobnicate'";
        QTest::newRow("--env without its file") << args({"--env"}) << Action::Refuse << QString() << QString()
                                                << "Missing value after '--env'";
        QTest::newRow("not a mailto address") << args({"http://example.org/"}) << Action::Refuse << QString()
                                              << QString() << "is not a mailto: address";
        QTest::newRow("two addresses") << args({"mailto:a@b.org", "mailto:c@d.org"}) << Action::Refuse << QString()
                                       << QString() << "one mailto: address at most";
    }

    void commandLine()
    {
        using Action = startup_options::CommandLine::Action;
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, envFile);
        QFETCH(QString, mailto);
        QFETCH(QString, textHas);
        // The version number is handed in, so the row for --version can expect a fixed text.
        const startup_options::CommandLine parsed = startup_options::parse(arguments, QStringLiteral("9.8.7"));
        QCOMPARE(parsed.action, action);
        QCOMPARE(parsed.options.envFile, envFile);
        // The encoded form keeps %20 as it was typed. A decoded one would show a space and not
        // match the row.
        QCOMPARE(parsed.options.mailto.toString(QUrl::FullyEncoded), mailto);
        QVERIFY2(parsed.text.contains(textHas), qPrintable(parsed.text));
        // Whatever the reason for a refusal, its text has to point the user to the help.
        if (action == Action::Refuse)
            QVERIFY2(parsed.text.contains(QLatin1String("--help")), qPrintable(parsed.text));
    }

    // The user's choice is the one place; without one, the user's configuration folder wins over
    // the system's, and the configuration built into the program comes last.
    void configurationPlaces_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("expected");
        const QStringList folders{QStringLiteral("/home/u/.config"), QStringLiteral("/etc/xdg")};
        // The option beats the variable, and the list then holds that one file. Later places are
        // not tried when the user named one.
        QTest::newRow("--env") << "a.env" << "/etc/o.env" << QStringList{QStringLiteral("a.env")};
        QTest::newRow("OSTREL_ENV_FILE") << QString() << "/etc/o.env" << QStringList{QStringLiteral("/etc/o.env")};
        QTest::newRow("folders") << QString() << QString()
                                 << QStringList{QStringLiteral("/home/u/.config/ostrel/ostrel.env"),
                                                QStringLiteral("/etc/xdg/ostrel/ostrel.env"),
                                                startup_options::packagedEnvFile};
    }

    void configurationPlaces()
    {
        QFETCH(QString, option);
        QFETCH(QString, variable);
        QFETCH(QStringList, expected);
        // This form takes the folders as an argument, so the result does not depend on the
        // environment of the test.
        QCOMPARE(startup_options::configurationPlaces(
                     option, variable, {QStringLiteral("/home/u/.config"), QStringLiteral("/etc/xdg")}),
                 expected);
    }

    // The same search with real files and the real environment variables: first with no file at
    // all, then with one in the system folder, then with one in both.
    void configurationIsFoundInTheXdgFolders()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString user = root.filePath(QStringLiteral("user"));
        const QString system = root.filePath(QStringLiteral("system"));
        // Creates the configuration below a folder. A failed check inside it leaves just the
        // lambda, but it is recorded and still fails the test.
        const auto write = [](const QString &folder) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/ostrel")));
            QFile file(folder + u'/' + startup_options::configFileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("API_URL=http://127.0.0.1:9\n");
        };
        qputenv("XDG_CONFIG_HOME", user.toUtf8());
        qputenv("XDG_CONFIG_DIRS", system.toUtf8());
        // A value left in this variable would be the one place searched and would hide both
        // folders.
        qunsetenv("OSTREL_ENV_FILE");
        // Runs on each way out, including the early return of a failed check, so the temporary
        // folders do not leak into later tests.
        const auto restore = qScopeGuard([] {
            qunsetenv("XDG_CONFIG_HOME");
            qunsetenv("XDG_CONFIG_DIRS");
        });
        const startup_options::Options noChoice;
        const QStringList places = startup_options::configurationPlaces(noChoice);
        QCOMPARE(places.first(), user + QStringLiteral("/ostrel/ostrel.env"));
        QVERIFY(places.contains(system + QStringLiteral("/ostrel/ostrel.env")));

        // Nothing anywhere but the packaged place, which this test binary does not hold: the
        // message names every place.
        try {
            // Has to throw, because no listed place holds a file yet. The message names each
            // place, so the user can see where one may go.
            startup_options::findConfiguration(places);
            QFAIL("no configuration exists, yet one was found");
        } catch (const IoError &error) {
            QVERIFY2(error.message().contains(user + QStringLiteral("/ostrel/ostrel.env")), qPrintable(error.message()));
            QVERIFY2(error.message().contains(system + QStringLiteral("/ostrel/ostrel.env")), qPrintable(error.message()));
            QVERIFY2(error.message().contains(QLatin1String("built into the program")), qPrintable(error.message()));
        }
        // The system file goes first and is found alone. Once the user's file exists as well, the
        // same list of places has to give that one, which shows the order of preference.
        write(system);
        QCOMPARE(startup_options::findConfiguration(places), system + QStringLiteral("/ostrel/ostrel.env"));
        write(user);
        QCOMPARE(startup_options::findConfiguration(places), user + QStringLiteral("/ostrel/ostrel.env"));
    }
};

// A GUI application: the services include the message body, a rich-text document.
QTEST_MAIN(TestSession)
#include "TestSession.moc"
