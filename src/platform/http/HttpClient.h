#pragma once

#include "platform/http/HttpInterceptor.h"

#include <QNetworkAccessManager>

class QNetworkReply;

#include <chrono>
#include <memory>
#include <vector>

struct HttpLimits
{
    // Silence after which a hop is given up; zero waits without limit. Thirty seconds: a server
    // that relays a send to the mail provider, or fetches an attachment before its first byte,
    // falls silent for a few seconds, seldom ten; half a minute of nothing at all is a stall,
    // and it is about as long as anyone watches a spinner before giving up on a program.
    std::chrono::milliseconds idleTimeout{30000};
    // Bound of a reply's body for a request that names none of its own.
    qint64 maxReplyBytes = 16 * 1024 * 1024;
};

// A JSON HTTP client over QNetworkAccessManager with an interceptor chain: redirects followed
// up to five times, 200-299 is success and anything else a failure.
//
// Bounds: a hop that receives (or sends) nothing for the idle time is dropped, and a reply
// whose body passes its bound is cut off as soon as it does (at its headers when it announces
// its length), so a stalled server cannot hold the manager's six connections for ever and a
// flooding one cannot fill the memory. Both end the call with a failure of their own kind.
//
// Redirects: 307 and 308 repeat the request, the others fetch the new address with GET; a hop
// from https to http or to another kind of address fails the request. A request's cookie and
// authorization headers go only to its own origin (scheme, host and port): from the first hop
// to another origin on they are left out.
class HttpClient
{
public:
    static constexpr int kMaxRedirects = 5;

    using Limits = HttpLimits;

    explicit HttpClient(QString baseUrl, Limits limits = {});
    ~HttpClient();

    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void addInterceptor(std::unique_ptr<HttpInterceptor> interceptor);

    // Base URL and path meet with exactly one slash. An empty base leaves the path as it is.
    QUrl resolve(const QString &path) const;

    // Runs the request through the chain; throws HttpFailure when it does not succeed.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    const QString &baseUrl() const { return m_baseUrl; }
    const Limits &limits() const { return m_limits; }

    // Same scheme, host and port (a missing port is the scheme's own); false without a host.
    static bool isSameOrigin(const QUrl &a, const QUrl &b);

private:
    QCoro::Task<HttpResponse> transmit(const HttpRequest &request);
    // One hop: the request as it is, the finished reply (the caller owns it). Throws
    // HttpFailure when the hop timed out, passed its bound or met a refused certificate.
    QCoro::Task<QNetworkReply *> exchange(const HttpRequest &request);
    // Throws HttpFailure for a status outside 200-299.
    static HttpResponse responseOf(QNetworkReply &reply, int statusCode);
    QCoro::Task<HttpResponse> fail(HttpFailure failure);

    QString m_baseUrl;
    Limits m_limits;
    QNetworkAccessManager *m_network;
    std::vector<std::unique_ptr<HttpInterceptor>> m_interceptors;
};
