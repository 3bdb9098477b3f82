#include "platform/http/HttpClient.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>

namespace {

// Watches one hop while it runs: restarts the idle timer on every byte that moves, and aborts
// the reply at the first sign that its body passes the bound. Lives as the reply's child.
class ReplyWatch : public QObject
{
public:
    ReplyWatch(QNetworkReply &reply, std::chrono::milliseconds idleTimeout, qint64 maxBytes)
        : QObject(&reply)
        , m_reply(reply)
        , m_idleTimeout(idleTimeout)
        , m_maxBytes(maxBytes)
    {
        if (idleTimeout.count() > 0) {
            m_idle.setSingleShot(true);
            m_idle.setInterval(idleTimeout);
            connect(&m_idle, &QTimer::timeout, this, [this] {
                trip(HttpFailure::Kind::TimedOut,
                     QStringLiteral("The server sent nothing for %1 s").arg(double(m_idleTimeout.count()) / 1000));
            });
            m_idle.start();
            connect(&reply, &QNetworkReply::uploadProgress, this, &ReplyWatch::touch);
        }
        connect(&reply, &QNetworkReply::metaDataChanged, this, [this] {
            touch();
            const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > m_maxBytes)
                tripTooLarge();
        });
        connect(&reply, &QNetworkReply::downloadProgress, this, [this](qint64 received) {
            touch();
            if (received > m_maxBytes)
                tripTooLarge();
        });
        connect(&reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
            QStringList causes;
            for (const QSslError &error : errors)
                causes.append(error.errorString());
            m_certificateCause = causes.join(QStringLiteral("; "));
        });
        connect(&reply, &QNetworkReply::finished, this, [this] { m_idle.stop(); });
    }

    static QString tooLargeMessage(qint64 maxBytes)
    {
        return QStringLiteral("The server's reply is larger than %1 bytes, the most taken for this request").arg(maxBytes);
    }

    // Why the hop ended early, if it did.
    const std::optional<HttpFailure> &failure() const { return m_failure; }
    const QString &certificateCause() const { return m_certificateCause; }

private:
    // Bytes moved: the silence starts again.
    void touch()
    {
        if (m_idle.isActive())
            m_idle.start();
    }

    void tripTooLarge() { trip(HttpFailure::Kind::TooLarge, tooLargeMessage(m_maxBytes)); }

    void trip(HttpFailure::Kind kind, const QString &message)
    {
        if (m_failure)
            return;
        m_failure.emplace(kind, message);
        m_idle.stop();
        // Aborting closes the hop's connection, which goes back to the manager for later calls.
        // (The last bytes of a reply may be told after it has finished: it is refused all the same.)
        if (!m_reply.isFinished())
            m_reply.abort();
    }

    QNetworkReply &m_reply;
    std::chrono::milliseconds m_idleTimeout;
    qint64 m_maxBytes;
    QTimer m_idle;
    std::optional<HttpFailure> m_failure;
    QString m_certificateCause;
};

HttpHeaders headersOf(const QNetworkReply &reply)
{
    HttpHeaders headers;
    for (const auto &[name, value] : reply.rawHeaderPairs()) {
        // Qt joins repeated Set-Cookie fields with new lines; keep them as separate fields.
        if (name.compare("set-cookie", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &part : value.split('\n'))
                headers.add(name, part);
        } else {
            headers.add(name, value);
        }
    }
    return headers;
}

QJsonValue decodeBody(const QByteArray &raw, const HttpHeaders &headers)
{
    if (raw.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    const QByteArray contentType = headers.value("content-type").value_or(QByteArray()).toLower();
    if (contentType.contains("json")) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
        if (error.error == QJsonParseError::NoError) {
            if (document.isObject())
                return document.object();
            if (document.isArray())
                return document.array();
        }
        // A scalar or broken JSON body is handed on as text; readers check the shape anyway.
    }
    return QString::fromUtf8(raw);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

bool HttpClient::isSameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &url) {
        return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return !a.host().isEmpty() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

HttpClient::HttpClient(QString baseUrl, Limits limits)
    : m_baseUrl(std::move(baseUrl))
    , m_limits(limits)
    , m_network(new QNetworkAccessManager)
{
    // Redirects are followed here, hop by hop, so that each hop's headers can be chosen.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The idle time is kept by ReplyWatch, which tells a time-out from any other abort.
    m_network->setTransferTimeout(0);
}

HttpClient::~HttpClient()
{
    // Replies still in flight would resume a coroutine into a dead client; let the manager go
    // only once they are done.
    if (m_network->findChildren<QNetworkReply *>().isEmpty())
        delete m_network;
    else
        m_network->deleteLater();
}

void HttpClient::addInterceptor(std::unique_ptr<HttpInterceptor> interceptor)
{
    m_interceptors.push_back(std::move(interceptor));
}

QUrl HttpClient::resolve(const QString &path) const
{
    if (m_baseUrl.isEmpty())
        return QUrl(path);
    QString base = m_baseUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    QStringView tail(path);
    while (tail.startsWith(u'/'))
        tail = tail.mid(1);
    // Paths arrive percent-encoded already; StrictMode keeps an encoded "/" (%2F) encoded.
    return QUrl(base + u'/' + tail, QUrl::StrictMode);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    request.url = resolve(request.path);
    for (const auto &interceptor : m_interceptors) {
        if (std::optional<HttpFailure> rejection = co_await interceptor->onRequest(request))
            throw std::move(*rejection);
    }

    std::optional<HttpFailure> failure;
    try {
        HttpResponse response = co_await transmit(request);
        for (const auto &interceptor : m_interceptors) {
            if ((failure = co_await interceptor->onResponse(response)))
                break;
        }
        if (!failure)
            co_return response;
    } catch (HttpFailure &transmitted) {
        failure = std::move(transmitted);
    }
    failure->setRequest(std::move(request));
    co_return co_await fail(std::move(*failure));
}

QCoro::Task<HttpResponse> HttpClient::fail(HttpFailure failure)
{
    for (const auto &interceptor : m_interceptors) {
        if (co_await interceptor->onError(failure) == HttpInterceptor::ErrorDecision::Stop)
            break;
    }
    throw failure;
}

QCoro::Task<HttpResponse> HttpClient::transmit(const HttpRequest &request)
{
    if (!request.url.isValid() || request.url.scheme().isEmpty()) {
        throw HttpFailure(HttpFailure::Kind::Transport,
                          QStringLiteral("No server address to send %1 to").arg(request.path));
    }
    HttpRequest hop = request;
    for (int redirects = 0;; ++redirects) {
        QNetworkReply *sent = co_await exchange(hop);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(sent, [](QNetworkReply *r) { r->deleteLater(); });

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            throw HttpFailure(HttpFailure::Kind::Transport, reply->errorString().isEmpty()
                                                                ? QStringLiteral("The request failed without an answer")
                                                                : reply->errorString());
        }
        const QByteArray location = reply->rawHeader("Location");
        if (!isRedirect(status.toInt()) || location.isEmpty())
            co_return responseOf(*reply, status.toInt());

        if (redirects == kMaxRedirects)
            throw HttpFailure(HttpFailure::Kind::Transport, QStringLiteral("Too many redirects"));
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
        const QString scheme = target.scheme().toLower();
        if ((scheme != u"http" && scheme != u"https") || target.host().isEmpty())
            throw HttpFailure(HttpFailure::Kind::Transport, QStringLiteral("Redirected to an address that is not a web server's"));
        if (scheme == u"http" && hop.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0)
            throw HttpFailure(HttpFailure::Kind::Transport, QStringLiteral("Redirected from https to http"));
        // 307 and 308 repeat the request as it was; the others fetch the new address.
        if (status.toInt() != 307 && status.toInt() != 308 && hop.method != "HEAD") {
            hop.method = "GET";
            hop.jsonBody.reset();
        }
        // The session cookie is for the origin the request was made to: another origin does
        // not get it, nor any hop after it.
        if (!isSameOrigin(target, request.url)) {
            hop.headers.remove("cookie");
            hop.headers.remove("authorization");
        }
        hop.url = target;
    }
}

QCoro::Task<QNetworkReply *> HttpClient::exchange(const HttpRequest &request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(0);
    // Cookies are the interceptors' business, not the network manager's.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setRawHeader("Accept", "application/json");
    for (const auto &[name, value] : request.headers.fields())
        networkRequest.setRawHeader(name, value);
    if (request.jsonBody)
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    QNetworkReply *reply =
        m_network->sendCustomRequest(networkRequest, request.method, request.jsonBody.value_or(QByteArray()));
    const qint64 maxBytes = request.maxReplyBytes.value_or(m_limits.maxReplyBytes);
    const auto *watch = new ReplyWatch(*reply, m_limits.idleTimeout, maxBytes);
    co_await reply;
    std::optional<HttpFailure> failure = watch->failure();
    // A reply that ends with the bytes that pass its bound may finish before they are reported.
    if (!failure && reply->bytesAvailable() > maxBytes)
        failure.emplace(HttpFailure::Kind::TooLarge, ReplyWatch::tooLargeMessage(maxBytes));
    if (!failure && reply->error() == QNetworkReply::SslHandshakeFailedError) {
        const QString cause = watch->certificateCause().isEmpty() ? reply->errorString() : watch->certificateCause();
        failure.emplace(HttpFailure::Kind::Certificate, u"The server's certificate was refused: " + cause, cause);
    }
    if (failure) {
        reply->deleteLater();
        throw std::move(*failure);
    }
    co_return reply;
}

HttpResponse HttpClient::responseOf(QNetworkReply &reply, int statusCode)
{
    HttpResponse response;
    response.statusCode = statusCode;
    response.reasonPhrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.headers = headersOf(reply);
    response.url = reply.url();
    response.rawBody = reply.readAll();
    response.body = decodeBody(response.rawBody, response.headers);

    if (response.statusCode < 200 || response.statusCode > 299) {
        const QString message = QStringLiteral("The server answered %1 %2")
                                    .arg(response.statusCode)
                                    .arg(QString::fromLatin1(response.reasonPhrase))
                                    .trimmed();
        throw HttpFailure(HttpFailure::Kind::BadStatus, message, {}, std::move(response));
    }
    return response;
}
