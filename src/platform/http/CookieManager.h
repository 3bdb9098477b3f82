#pragma once

#include "platform/http/HttpInterceptor.h"

#include <QNetworkCookieJar>

// Keeps cookies in a jar held in memory (never written to disk): before a request it merges the
// jar's cookies for the address with any cookie header already there; after a reply, or a
// failure that carries one, it stores the reply's cookies.
class CookieManager : public HttpInterceptor
{
public:
    QCoro::Task<std::optional<HttpFailure>> onRequest(HttpRequest &request) override;
    QCoro::Task<std::optional<HttpFailure>> onResponse(HttpResponse &response) override;
    QCoro::Task<ErrorDecision> onError(const HttpFailure &failure) override;

    QNetworkCookieJar &jar() { return m_jar; }

private:
    void store(const HttpResponse &response);

    QNetworkCookieJar m_jar;
};
