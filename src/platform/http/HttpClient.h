#pragma once

#include "platform/http/HttpInterceptor.h"

#include <QNetworkAccessManager>

class QNetworkReply;

#include <memory>
#include <vector>

// A JSON HTTP client over QNetworkAccessManager with an interceptor chain. No time-outs,
// redirects followed up to five times, 200-299 is success and anything else a failure.
//
// Redirects: 307 and 308 repeat the request, the others fetch the new address with GET; a hop
// from https to http or to another kind of address fails the request. A request's cookie and
// authorization headers go only to its own origin (scheme, host and port): from the first hop
// to another origin on they are left out.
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

    // Same scheme, host and port (a missing port is the scheme's own); false without a host.
    static bool isSameOrigin(const QUrl &a, const QUrl &b);

private:
    QCoro::Task<HttpResponse> transmit(const HttpRequest &request);
    // One hop: the request as it is, the finished reply (the caller owns it).
    QCoro::Task<QNetworkReply *> exchange(const HttpRequest &request);
    // Throws HttpFailure for a status outside 200-299.
    static HttpResponse responseOf(QNetworkReply &reply, int statusCode);
    QCoro::Task<HttpResponse> fail(HttpFailure failure);

    QString m_baseUrl;
    QNetworkAccessManager *m_network;
    std::vector<std::unique_ptr<HttpInterceptor>> m_interceptors;
};
