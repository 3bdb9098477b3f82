/*
 * Sets up and tears down the process-wide state a test runs in, records log output, and drives the
 * development server over HTTP. A test world replaces the contents of shared singletons and
 * environment variables, so two worlds alive at once would overwrite each other. Log captures
 * share one list and one installed message handler, counted so that nested captures work. The
 * server helpers go through one blocking request function, which finds the server through a port
 * file and ends the process on failure.
 */
#include "support/TestSupport.h"

#include "platform/config/EnvFile.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"
#include "platform/window/RecordingWindowManager.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

// The old data folder is read in the initializer list, before the body overwrites the variable, so
// the destructor can put it back.
TestWorld::TestWorld(const QString &envText)
    : m_previousDataDir(qgetenv("OSTREL_DATA_DIR"))
{
    qputenv("OSTREL_DATA_DIR", m_dataDir.path().toUtf8());
    qputenv("OSTREL_SECRET_STORE", "file");
    env::set(EnvFile::parse(envText.toUtf8(), QStringLiteral("test")));
    overrideDesktopPlatform(true);

    auto &registry = ServiceRegistry::instance();
    registry.clear();
    // The cast holds because the object registered as WindowManager was created as a
    // RecordingWindowManager in the same expression. Ownership passes to the registry; the two raw
    // pointers are only borrowed.
    m_windowManager = static_cast<RecordingWindowManager *>(
        &registry.put<WindowManager>(std::make_unique<RecordingWindowManager>()));
    m_router = &registry.put(std::make_unique<Router>());

    NoticeQueue &queue = NoticeQueue::instance();
    queue.clear();
    queue.setTiming(5, 1);
    // The connection has no receiver object that would end it automatically, and the lambda
    // captures this, so the handle is kept for the destructor.
    m_noticeConnection = QObject::connect(&queue, &NoticeQueue::noticeShown,
                                          [this](const Notice &notice) { m_notices.append(notice); });
}

TestWorld::~TestWorld()
{
    // Comes first, so that nothing the queue does from here on reaches m_notices.
    QObject::disconnect(m_noticeConnection);
    NoticeQueue::instance().clear();
    ServiceRegistry::instance().clear();
    overrideDesktopPlatform(std::nullopt);
    env::reset();
    if (m_previousDataDir.isEmpty())
        qunsetenv("OSTREL_DATA_DIR");
    else
        qputenv("OSTREL_DATA_DIR", m_previousDataDir);
}

namespace {

QMutex g_logMutex;
QStringList g_logLines;
QtMessageHandler g_previousHandler = nullptr;
int g_captures = 0;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_logLines.append(message);
    }
    // Called after the lock is released: the mutex is not recursive, so a previous handler that
    // logs or reads the captured lines would otherwise deadlock.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_logMutex);
    // Only the outermost capture clears the list and installs the handler; a nested one also sees
    // the earlier lines. A message from another thread waits for the lock, and so finds
    // g_previousHandler already assigned.
    if (g_captures++ == 0) {
        g_logLines.clear();
        g_previousHandler = qInstallMessageHandler(captureMessage);
    }
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&g_logMutex);
    if (--g_captures == 0)
        qInstallMessageHandler(g_previousHandler);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_logMutex);
    return g_logLines;
}

// Searches a copy, so the lock is not held meanwhile. The text must lie within a single message.
bool LogCapture::contains(const QString &text) const
{
    const QStringList all = lines();
    return std::any_of(all.cbegin(), all.cend(), [&text](const QString &line) { return line.contains(text); });
}

std::optional<QString> DevServer::baseUrl()
{
    const QString portFile = qEnvironmentVariable("OSTREL_DEVSERVER_PORT_FILE");
    QFile file(portFile);
    if (portFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray port = file.readAll().trimmed();
    if (port.isEmpty())
        return std::nullopt;
    return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(port);
}

QJsonValue DevServer::request(const QByteArray &method, const QString &path, const QJsonValue &body)
{
    const std::optional<QString> base = baseUrl();
    if (!base)
        qFatal("the development server is not running");
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(*base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QByteArray payload;
    // Only an object is sent as a body; the default null leaves the payload empty.
    if (body.isObject())
        payload = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = network.sendCustomRequest(request, method, payload);
    QCoro::waitFor(qCoro(reply).waitForFinished());
    const QByteArray answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    // Without an HTTP response the attribute is missing and status is 0, so a refused connection
    // also ends here.
    if (status < 200 || status > 299)
        qFatal("development server control %s %s failed: %d %s", method.constData(), qPrintable(path), status,
               answer.constData());
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    // An answer that is empty or not valid JSON becomes an empty object.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void DevServer::reset()
{
    // The empty object is still sent, as the body "{}".
    request("POST", QStringLiteral("/__dev/reset"), QJsonObject{});
}

QString DevServer::mintToken(int expiresInSeconds)
{
    // An answer without a "token" string gives an empty string.
    return request("POST", QStringLiteral("/__dev/token"), QJsonObject{{QStringLiteral("expiresIn"), expiresInSeconds}})
        .toObject()
        .value(QLatin1String("token"))
        .toString();
}

void DevServer::configure(const QJsonObject &config)
{
    request("POST", QStringLiteral("/__dev/config"), config);
}

QStringList TestWorld::noticeTexts() const
{
    QStringList texts;
    for (const Notice &notice : m_notices)
        texts.append(notice.text);
    return texts;
}

QJsonArray DevServer::requests()
{
    return request("GET", QStringLiteral("/__dev/requests")).toArray();
}

QJsonArray DevServer::emails(const QString &tag)
{
    const QString query = tag.isEmpty() ? QString() : u"?tag=" + tag;
    return request("GET", u"/__dev/emails" + query).toArray();
}

QJsonObject DevServer::connections()
{
    return request("GET", QStringLiteral("/__dev/realtime/connections")).toObject();
}

QString DevServer::clientEnv(const QString &baseUrl)
{
    return QStringLiteral("API_URL=%1\nWEB_SOCKET_URL=%1/user\nWEB_SOCKET_EMAIL_URL=%1/email\nWEB_SOCKET_LOGIN_URL=%1/login\n"
                          "GOOGLE_CLIENT_ID=test-client\nGOOGLE_OAUTH_REDIRECT_URL=http://127.0.0.1:9/auth/google/callback\n"
                          "GOOGLE_AUTH_URL=%1/dev/consent\n")
        .arg(baseUrl);
}
