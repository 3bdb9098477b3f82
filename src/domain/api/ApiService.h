#pragma once

#include "domain/api/ApiResponse.h"

#include <QCoroTask>
#include <QJsonValue>

#include <memory>

class CookieManager;
class HttpClient;
struct HttpLimits;

// All REST traffic with the server. A call never throws for a failed request: the failure comes
// back as the response's `error`. Each instance has its own client, interceptors and (on
// desktop) an in-memory cookie jar; instances share only the stored session token.
class ApiService
{
public:
    ApiService();
    ~ApiService();

    // `maxReplyBytes`: the bound of this reply's body (EmailEndpoint's table); none takes the
    // client's.
    QCoro::Task<ApiResponse> get(QString path, std::optional<qint64> maxReplyBytes = std::nullopt);
    QCoro::Task<ApiResponse> post(QString path, QJsonValue body);
    // A body already serialised as JSON text (keeps the caller's key order).
    QCoro::Task<ApiResponse> post(QString path, QByteArray jsonText);
    QCoro::Task<ApiResponse> put(QString path, std::optional<QJsonValue> body = std::nullopt);
    QCoro::Task<ApiResponse> deleteResource(QString path);

    const QString &apiUrl() const { return m_apiUrl; }
    // Null on phones, where there is no cookie jar.
    CookieManager *cookieManager() const { return m_cookieManager; }

    // The client's bounds as the configuration sets them: HTTP_IDLE_TIMEOUT_SECONDS (the
    // silence after which a call is given up, 0 for none; 30 when absent or unreadable).
    static HttpLimits configuredLimits();

private:
    QCoro::Task<ApiResponse> call(QByteArray method, QString path, std::optional<QByteArray> body,
                                  std::optional<qint64> maxReplyBytes = std::nullopt);

    QString m_apiUrl;
    std::unique_ptr<HttpClient> m_client;
    CookieManager *m_cookieManager = nullptr;
};
