#pragma once

#include "domain/api/ApiResponse.h"

#include <QCoroTask>
#include <QJsonValue>

#include <memory>

class CookieManager;
class HttpClient;

// All REST traffic with the server. A call never throws for a failed request: the failure comes
// back as the response's `error`. Each instance has its own client, interceptors and (on
// desktop) an in-memory cookie jar; instances share only the stored session token.
class ApiService
{
public:
    ApiService();
    ~ApiService();

    QCoro::Task<ApiResponse> get(QString path);
    QCoro::Task<ApiResponse> post(QString path, QJsonValue body);
    // A body already serialised as JSON text (keeps the caller's key order).
    QCoro::Task<ApiResponse> post(QString path, QByteArray jsonText);
    QCoro::Task<ApiResponse> put(QString path, std::optional<QJsonValue> body = std::nullopt);
    QCoro::Task<ApiResponse> deleteResource(QString path);

    const QString &apiUrl() const { return m_apiUrl; }
    // Null on phones, where there is no cookie jar.
    CookieManager *cookieManager() const { return m_cookieManager; }

private:
    QCoro::Task<ApiResponse> call(QByteArray method, QString path, std::optional<QByteArray> body);

    QString m_apiUrl;
    std::unique_ptr<HttpClient> m_client;
    CookieManager *m_cookieManager = nullptr;
};
