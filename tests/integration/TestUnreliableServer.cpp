// Servers that fall silent, trickle, flood or show a refused certificate: every call ends, its
// connection goes back to the client, and the user is told what happened.

#include "domain/api/ApiService.h"
#include "domain/api/NoticeTexts.h"
#include "domain/email/EmailService.h"
#include "domain/email/constants/EmailTags.h"
#include "domain/system/HiveService.h"
#include "domain/system/ServicesInitializer.h"
#include "domain/system/SharedPreferencesService.h"
#include "platform/async/Detached.h"
#include "platform/files/SaveFileDialog.h"
#include "platform/http/HttpClient.h"
#include "platform/registry/ServiceRegistry.h"
#include "support/StateWaits.h"
#include "support/TestSupport.h"
#include "ui/pages/email/components/attachments/EmailAttachmentsState.h"

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// An HTTP/1.1 server on the loopback that answers every request as `mode` says at the moment
// the request arrives, and counts what it sees.
class FaultyServer : public QObject
{
public:
    enum class Mode {
        Silent,  // reads the request and never answers
        Answer,  // `status` with `body` at once
        Trickle, // `body` in `chunks` pieces, `gapMs` apart (its length told unless `unannounced`)
        Flood,   // `announcedLength` (when set) and then bytes without end, as fast as they go
    };

    Mode mode = Mode::Answer;
    int status = 200;
    QByteArray body = "{}";
    std::optional<qint64> announcedLength;
    int chunks = 1;
    int gapMs = 0;
    bool unannounced = false; // the end of the connection ends the body

    int requests = 0;
    int open = 0;
    int carrying = 0; // open connections that have brought a request
    qint64 flooded = 0;

    explicit FaultyServer(QTcpServer *server = new QTcpServer)
        : m_server(server)
    {
        m_server->setParent(this);
        m_server->listen(QHostAddress::LocalHost);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }

    QString origin(const QString &scheme = QStringLiteral("http")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_server->serverPort());
    }

private:
    void serve(QTcpSocket *socket)
    {
        open += 1;
        auto received = std::make_shared<QByteArray>();
        auto carried = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, carried] {
            open -= 1;
            carrying -= *carried ? 1 : 0;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received, carried] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            received->clear();
            requests += 1;
            if (!*carried) {
                *carried = true;
                carrying += 1;
            }
            answer(socket);
        });
    }

    QByteArray head(std::optional<qint64> length) const
    {
        QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: application/json\r\n";
        if (length)
            text += "Content-Length: " + QByteArray::number(*length) + "\r\n";
        return text + "Connection: close\r\n\r\n";
    }

    void answer(QTcpSocket *socket)
    {
        switch (mode) {
        case Mode::Silent:
            return;
        case Mode::Answer:
            socket->write(head(body.size()) + body);
            socket->disconnectFromHost();
            return;
        case Mode::Trickle: {
            socket->write(head(unannounced ? std::nullopt : std::optional<qint64>(body.size())));
            auto *timer = new QTimer(socket);
            auto sent = std::make_shared<int>(0);
            const qsizetype piece = (body.size() + chunks - 1) / chunks;
            connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent, piece] {
                socket->write(body.mid(*sent * piece, piece));
                if (++*sent == chunks) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(gapMs);
            return;
        }
        case Mode::Flood: {
            socket->write(head(announcedLength));
            const auto more = [this, socket] {
                // Kept a little ahead of the socket, so the server's own memory stays small.
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024) {
                    socket->write(QByteArray(64 * 1024, 'x'));
                    flooded += 64 * 1024;
                }
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            return;
        }
        }
    }

    QTcpServer *m_server;
};

// How one call through the client ended.
struct Ending
{
    bool ok = false;
    std::optional<HttpFailure::Kind> kind;
    QByteArray body;
};

// Starts a call and gives the slot its ending will be written to; the test waits on the slot.
std::shared_ptr<std::optional<Ending>> startCall(HttpClient &client, const QString &path)
{
    auto slot = std::make_shared<std::optional<Ending>>();
    auto call = [](HttpClient &http, QString to, std::shared_ptr<std::optional<Ending>> into) -> QCoro::Task<> {
        HttpRequest request;
        request.method = "GET";
        request.path = std::move(to);
        try {
            const HttpResponse response = co_await http.send(std::move(request));
            *into = Ending{true, std::nullopt, response.rawBody};
        } catch (const HttpFailure &failure) {
            *into = Ending{false, failure.kind(), {}};
        }
    };
    startDetached(call(client, path, slot), QStringLiteral("a test call"));
    return slot;
}

Ending callAndWait(HttpClient &client, const QString &path = QStringLiteral("/x"))
{
    const auto slot = startCall(client, path);
    if (!QTest::qWaitFor([&slot] { return slot->has_value(); }, kStateTimeoutMs))
        return Ending{false, HttpFailure::Kind::Rejected, "the call never ended"};
    return **slot;
}

HttpLimits limits(int idleMs, qint64 maxBytes = 16 * 1024 * 1024)
{
    return HttpLimits{std::chrono::milliseconds(idleMs), maxBytes};
}

QByteArray fixture(const QString &name)
{
    QFile file(qEnvironmentVariable("OSTREL_SOURCE_DIR") + u"/tests/integration/fixtures/" + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test fixture");
    return file.readAll();
}

// A server with a certificate of its own making, which no client trusts.
QTcpServer *selfSignedServer()
{
    auto *server = new QSslServer;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(fixture(QStringLiteral("self-signed-cert.pem"))));
    configuration.setPrivateKey(QSslKey(fixture(QStringLiteral("self-signed-key.pem")), QSsl::Ec));
    server->setSslConfiguration(configuration);
    return server;
}

} // namespace

class TestUnreliableServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestWorld> m_world;

    // The program's services talking to `apiUrl`, signed in, with one stored, listed message.
    std::shared_ptr<Email> startProgram(const QString &apiUrl)
    {
        // The channels aim where nothing listens: these calls are the test's only traffic.
        m_world = std::make_unique<TestWorld>(u"API_URL=" + apiUrl
                                              + u"\nHTTP_IDLE_TIMEOUT_SECONDS=1\n"
                                                u"WEB_SOCKET_URL=http://127.0.0.1:9/user\n"
                                                u"WEB_SOCKET_EMAIL_URL=http://127.0.0.1:9/email\n"
                                                u"WEB_SOCKET_LOGIN_URL=http://127.0.0.1:9/login\n");
        QCoro::waitFor(ServicesInitializer::initServices());
        if (!QTest::qWaitFor([] { return !service<EmailService>().isLoading(); }, kStateTimeoutMs))
            qWarning("the stored mail is still loading");
        QCoro::waitFor(service<SharedPreferencesService>().setString(SharedPreferencesService::jwtKey,
                                                                     QStringLiteral("a.session.token")));
        auto email = std::make_shared<Email>();
        email->id = QStringLiteral("m1");
        email->subject = QStringLiteral("Figures");
        email->tags = QStringList{QString(EmailTags::inbox)};
        email->attachments = {Attachment(QStringLiteral("figures.pdf"), QStringLiteral("application/pdf"),
                                         QStringLiteral("a1"), 1000)};
        QCoro::waitFor(service<HiveService>().saveEmail(email));
        QCoro::waitFor(service<EmailService>().saveEmail(email));
        return email;
    }

private Q_SLOTS:
    void cleanup()
    {
        if (m_world)
            QCoro::waitFor(service<HiveService>().onClose());
        m_world.reset();
    }

    void idleTimeComesFromTheConfiguration_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("seconds");
        QTest::newRow("absent") << "" << 30;
        QTest::newRow("set") << "HTTP_IDLE_TIMEOUT_SECONDS=5" << 5;
        QTest::newRow("zero: no limit") << "HTTP_IDLE_TIMEOUT_SECONDS=0" << 0;
        QTest::newRow("negative") << "HTTP_IDLE_TIMEOUT_SECONDS=-1" << 30;
        QTest::newRow("not a number") << "HTTP_IDLE_TIMEOUT_SECONDS=10s" << 30;
        QTest::newRow("past a day") << "HTTP_IDLE_TIMEOUT_SECONDS=86401" << 30;
    }

    void idleTimeComesFromTheConfiguration()
    {
        QFETCH(QString, config);
        QFETCH(int, seconds);
        TestWorld world(config);
        QCOMPARE(ApiService::configuredLimits().idleTimeout, std::chrono::milliseconds(seconds * 1000));
    }

    void silentServerGivesItsConnectionsBack()
    {
        FaultyServer server;
        server.mode = FaultyServer::Mode::Silent;
        HttpClient client(server.origin(), limits(2000));

        // More calls than the client has connections to one server: six hang, two wait for a
        // connection (and give up as well, having waited as long).
        QList<std::shared_ptr<std::optional<Ending>>> calls;
        for (int i = 0; i < 8; ++i)
            calls.append(startCall(client, QStringLiteral("/hung/%1").arg(i)));
        QTRY_COMPARE(server.requests, 6);
        QVERIFY(std::none_of(calls.cbegin(), calls.cend(), [](const auto &call) { return call->has_value(); }));
        QTRY_VERIFY(std::all_of(calls.cbegin(), calls.cend(), [](const auto &call) { return call->has_value(); }));
        for (const auto &call : calls)
            QCOMPARE((*call)->kind, std::optional(HttpFailure::Kind::TimedOut));
        // Each connection that carried a hung call is closed. (The manager may keep one it opened
        // for a call that gave up before it was sent: idle, it serves the next call.)
        QTRY_COMPARE(server.carrying, 0);

        // The server is back: later calls leave and are answered, six at once.
        server.mode = FaultyServer::Mode::Answer;
        server.body = R"({"back":true})";
        const int before = server.requests;
        calls.clear();
        for (int i = 0; i < 6; ++i)
            calls.append(startCall(client, QStringLiteral("/later/%1").arg(i)));
        QTRY_VERIFY(std::all_of(calls.cbegin(), calls.cend(), [](const auto &call) { return call->has_value(); }));
        for (const auto &call : calls) {
            QVERIFY((*call)->ok);
            QCOMPARE((*call)->body, server.body);
        }
        QCOMPARE(server.requests, before + 6);
    }

    void replyThatKeepsComingIsNotCutOff()
    {
        // Two seconds in all, never half a second without a byte: the idle time is about silence.
        FaultyServer server;
        server.mode = FaultyServer::Mode::Trickle;
        server.body = QByteArray(R"({"text":")") + QByteArray(2000, 'a') + "\"}";
        server.chunks = 10;
        server.gapMs = 200;
        HttpClient client(server.origin(), limits(1000));
        const Ending ending = callAndWait(client);
        QVERIFY(ending.ok);
        QCOMPARE(ending.body, server.body);
    }

    void replyPastItsBoundIsCutOffWhileItArrives_data()
    {
        QTest::addColumn<qint64>("announced"); // Content-Length, -1 for none
        QTest::addColumn<bool>("endless");     // more bytes than announced, for as long as it is read
        QTest::addColumn<qint64>("sent");      // the body's size when not endless
        QTest::addColumn<bool>("ok");
        constexpr qint64 bound = 256 * 1024;
        QTest::newRow("announced, at the bound") << bound << false << bound << true;
        QTest::newRow("announced, one byte over") << bound + 1 << false << bound + 1 << false;
        QTest::newRow("unannounced, at the bound") << qint64(-1) << false << bound << true;
        QTest::newRow("unannounced, one byte over") << qint64(-1) << false << bound + 1 << false;
        QTest::newRow("300 MB announced, flooding") << qint64(300'000'000) << true << qint64(0) << false;
        QTest::newRow("unannounced, flooding") << qint64(-1) << true << qint64(0) << false;
    }

    void replyPastItsBoundIsCutOffWhileItArrives()
    {
        QFETCH(qint64, announced);
        QFETCH(bool, endless);
        QFETCH(qint64, sent);
        QFETCH(bool, ok);
        FaultyServer server;
        if (endless) {
            server.mode = FaultyServer::Mode::Flood;
            if (announced >= 0)
                server.announcedLength = announced;
        } else {
            server.body = QByteArray(sent, ' ');
            server.unannounced = announced < 0;
            server.mode = FaultyServer::Mode::Trickle;
            server.chunks = 4;
            server.gapMs = 1;
        }
        HttpClient client(server.origin(), limits(10000, 256 * 1024));
        const Ending ending = callAndWait(client);
        QCOMPARE(ending.ok, ok);
        if (!ok)
            QCOMPARE(ending.kind, std::optional(HttpFailure::Kind::TooLarge));
        // Cut off at once: the client read little more than its bound before it hung up (the
        // rest is what the sockets' buffers took in).
        QTRY_COMPARE(server.open, 0);
        QVERIFY2(server.flooded < 32 * 1024 * 1024, qPrintable(QString::number(server.flooded)));
    }

    void failedPinIsPutBackAndSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("notice"); // its beginning
        QTest::newRow("silent") << "silent" << notice_texts::serverSilent;
        QTest::newRow("nothing listens") << "closed" << notice_texts::serverUnreachable;
        QTest::newRow("self-signed certificate") << "self-signed" << notice_texts::certificateRefused(QString());
        QTest::newRow("server error") << "500" << notice_texts::somethingWentWrong;
    }

    void failedPinIsPutBackAndSaysWhatHappened()
    {
        QFETCH(QString, server);
        QFETCH(QString, notice);
        if (server == u"self-signed" && !QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        FaultyServer faulty(server == u"self-signed" ? selfSignedServer() : new QTcpServer);
        faulty.mode = server == u"silent" ? FaultyServer::Mode::Silent : FaultyServer::Mode::Answer;
        faulty.status = 500;
        QString origin = faulty.origin(server == u"self-signed" ? QStringLiteral("https") : QStringLiteral("http"));
        if (server == u"closed") {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            origin = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        }
        const std::shared_ptr<Email> email = startProgram(origin);

        auto &emails = service<EmailService>();
        const auto outcome = QCoro::waitFor(emails.pinEmail(email->id));
        QVERIFY(!outcome.done);
        QVERIFY(!email->tags.contains(EmailTags::pinned));
        const auto stored = QCoro::waitFor(service<HiveService>().getEmail(email->id));
        QVERIFY(!stored->tags.contains(EmailTags::pinned));
        QTRY_COMPARE(m_world->noticeTexts().size(), 1);
        const QString shown = m_world->noticeTexts().constFirst();
        QVERIFY2(shown.startsWith(notice), qPrintable(shown));
        // The certificate's notice names the cause.
        QVERIFY2(shown.size() > notice.size() || server != u"self-signed", qPrintable(shown));
        QCOMPARE(outcome.message, shown);
    }

    void downloadPastItsBoundShowsItsErrorAndWritesNothing_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("one attachment") << false;
        QTest::newRow("all attachments") << true;
    }

    void downloadPastItsBoundShowsItsErrorAndWritesNothing()
    {
        QFETCH(bool, all);
        FaultyServer server;
        server.mode = FaultyServer::Mode::Flood;
        server.announcedLength = 300'000'000;
        const std::shared_ptr<Email> email = startProgram(server.origin());
        auto &emails = service<EmailService>();
        QCoro::waitFor(emails.getEmail(email->id));
        QCOMPARE(emails.selectedEmail(), email);

        RecordingSaveFileDialog dialog;
        const QString path = m_world->dataDir() + QStringLiteral("/saved");
        dialog.answer = path;
        EmailAttachmentsState attachments(emails, dialog);
        if (all)
            attachments.downloadAll();
        else
            attachments.download(0);
        QTRY_COMPARE(m_world->noticeTexts(), QStringList{notice_texts::replyTooLarge});
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + u".zip"));
        QTRY_COMPARE(server.open, 0);
        QVERIFY2(server.flooded < 32 * 1024 * 1024, qPrintable(QString::number(server.flooded)));
    }
};

// A GUI application: the services include the message body, a rich-text document.
QTEST_MAIN(TestUnreliableServer)
#include "TestUnreliableServer.moc"
