/*
 * Carries cookies between the jar and the HTTP headers. Requests gain a merged cookie header,
 * while replies and failures both feed the jar through store(). No hook here rejects a call or
 * stops the chain.
 */
#include "platform/http/CookieManager.h"

#include <QNetworkCookie>

QCoro::Task<std::optional<HttpFailure>> CookieManager::onRequest(HttpRequest &request)
{
    QList<QByteArray> parts;
    // The caller's cookies come first: "a=1" with b=2 in the jar gives "a=1; b=2".
    if (const auto existing = request.headers.value("cookie"); existing && !existing->isEmpty())
        parts.append(*existing);
    for (const QNetworkCookie &cookie : m_jar.cookiesForUrl(request.url))
        parts.append(cookie.toRawForm(QNetworkCookie::NameAndValueOnly));
    if (!parts.isEmpty())
        request.headers.set("cookie", parts.join("; "));
    co_return std::nullopt;
}

QCoro::Task<std::optional<HttpFailure>> CookieManager::onResponse(HttpResponse &response)
{
    store(response);
    co_return std::nullopt;
}

QCoro::Task<HttpInterceptor::ErrorDecision> CookieManager::onError(const HttpFailure &failure)
{
    // An error status still carries a reply whose cookies count; a time-out has none.
    if (failure.response())
        store(*failure.response());
    co_return ErrorDecision::PassOn;
}

void CookieManager::store(const HttpResponse &response)
{
    QList<QNetworkCookie> cookies;
    for (const QByteArray &field : response.headers.values("set-cookie"))
        cookies.append(QNetworkCookie::parseCookies(field));
    if (!cookies.isEmpty())
        m_jar.setCookiesFromUrl(cookies, response.url);
}
