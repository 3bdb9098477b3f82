/*
 * Sends REST calls through one HttpClient and folds each outcome into an ApiResponse. The public
 * verbs only prepare the body and the reply bound; all of them end in call(), the one place that
 * uses the client to send and that turns an HttpFailure into a value. The constructor reads the
 * configuration once, so an existing instance keeps the URL and limits it started with.
 */
#include "domain/api/ApiService.h"

#include "domain/api/token_interceptor/ErrorHandlingInterceptor.h"
#include "domain/api/token_interceptor/TokenInterceptor.h"
#include "domain/system/ConfigKeys.h"
#include "platform/config/EnvFile.h"
#include "platform/http/CookieManager.h"
#include "platform/http/HttpClient.h"
#include "platform/logging/Logger.h"
#include "platform/system/Platform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// QJsonDocument holds only an object or an array at its top level, so the three shapes of a value
// take different ways to text.
QByteArray serialise(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars: wrap in an array and strip the brackets, the one way QJsonDocument writes them.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For true, the wrapped text is "[true]", 6 bytes; taking 4 from index 1 leaves "true".
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

ApiService::ApiService()
    : m_apiUrl(env::value(config_keys::apiUrl, QString()))
{
    if (m_apiUrl.isEmpty())
        qCWarning(logApi) << "API_URL is empty: requests have no server to go to";
    m_client = std::make_unique<HttpClient>(m_apiUrl, configuredLimits());
    if (isDesktopPlatform()) {
        auto cookieManager = std::make_unique<CookieManager>();
        // Taken before the move below, which empties the local pointer. The client then owns the
        // manager and this member only observes it.
        m_cookieManager = cookieManager.get();
        m_client->addInterceptor(std::move(cookieManager));
    }
    m_client->addInterceptor(std::make_unique<TokenInterceptor>(QUrl(m_apiUrl)));
    m_client->addInterceptor(std::make_unique<ErrorHandlingInterceptor>());
}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
ApiService::~ApiService() = default;

HttpLimits ApiService::configuredLimits()
{
    HttpLimits limits;
    const QString text = env::value(config_keys::httpIdleTimeoutSeconds, QString()).trimmed();
    if (text.isEmpty())
        return limits;
    bool ok = false;
    // The whole text must be a number: "30s" or "1.5" clears `ok` and the default stays.
    const int seconds = text.toInt(&ok);
    // A day is far past any wait worth having; beyond it the value is a typing error.
    if (!ok || seconds < 0 || seconds > 86400) {
        qCWarning(logApi).noquote() << config_keys::httpIdleTimeoutSeconds << "is not a number of seconds from 0 to 86400:"
                                    << text << "- it stays" << limits.idleTimeout.count() / 1000;
        return limits;
    }
    // The limit counts in milliseconds, and the chrono conversion does the scaling: 45 is stored
    // as 45000.
    limits.idleTimeout = std::chrono::seconds(seconds);
    return limits;
}

QCoro::Task<ApiResponse> ApiService::get(QString path, std::optional<qint64> maxReplyBytes)
{
    return call("GET", std::move(path), std::nullopt, maxReplyBytes);
}

QCoro::Task<ApiResponse> ApiService::post(QString path, QJsonValue body)
{
    return call("POST", std::move(path), serialise(body));
}

QCoro::Task<ApiResponse> ApiService::post(QString path, QByteArray jsonText)
{
    return call("POST", std::move(path), std::move(jsonText));
}

QCoro::Task<ApiResponse> ApiService::put(QString path, std::optional<QJsonValue> body)
{
    // Stays empty when no body was given, which differs from a JSON null: that is sent as the text
    // "null".
    std::optional<QByteArray> text;
    if (body)
        text = serialise(*body);
    return call("PUT", std::move(path), std::move(text));
}

QCoro::Task<ApiResponse> ApiService::deleteResource(QString path)
{
    return call("DELETE", std::move(path), std::nullopt);
}

// The parameters are taken by value because this is a coroutine: its frame must own them after the
// calling verb has returned.
QCoro::Task<ApiResponse> ApiService::call(QByteArray method, QString path, std::optional<QByteArray> body,
                                          std::optional<qint64> maxReplyBytes)
{
    HttpRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.jsonBody = std::move(body);
    request.maxReplyBytes = maxReplyBytes;
    ApiResponse result;
    try {
        // If send() throws, this assignment never happens, so `data` stays empty beside `error`.
        // Only HttpFailure is caught; another exception type would reach whoever awaits the task.
        result.data = co_await m_client->send(std::move(request));
    } catch (const HttpFailure &failure) {
        // Callers test `error` alone, so a failure must never come back without a text.
        result.error = failure.message().isEmpty() ? QStringLiteral("The request failed") : failure.message();
        result.failureKind = failure.kind();
        result.failureCause = failure.cause();
    }
    co_return result;
}
