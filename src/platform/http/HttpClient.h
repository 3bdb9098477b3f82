#pragma once

#include "platform/http/HttpInterceptor.h"

#include <QNetworkAccessManager>

#include <memory>
#include <vector>

// A JSON HTTP client over QNetworkAccessManager with an interceptor chain. No time-outs,
// redirects followed up to five times, 200-299 is success and anything else a failure.
class HttpClient
{
public:
    static constexpr int kMaxRedirects = 5;

    explicit HttpClient(QString baseUrl);
    ~HttpClient();

    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void addInterceptor(std::unique_ptr<HttpInterceptor> interceptor);

    // Base URL and path meet with exactly one slash. An empty base leaves the path as it is.
    QUrl resolve(const QString &path) const;

    // Runs the request through the chain; throws HttpFailure when it does not succeed.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    const QString &baseUrl() const { return m_baseUrl; }

private:
    QCoro::Task<HttpResponse> transmit(const HttpRequest &request);
    QCoro::Task<HttpResponse> fail(HttpFailure failure);

    QString m_baseUrl;
    QNetworkAccessManager *m_network;
    std::vector<std::unique_ptr<HttpInterceptor>> m_interceptors;
};
