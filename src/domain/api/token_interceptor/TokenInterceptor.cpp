/*
 * Guards requests with the stored session token and replaces that token when a reply brings a
 * usable new one. Both directions meet in the jwtKey preference: a request reads it, a reply may
 * write it, so a renewal takes effect from the next request that reads it. A new token has to pass
 * the origin check and then renewedTokenFault before it is written.
 */
#include "domain/api/token_interceptor/TokenInterceptor.h"

#include "domain/api/token_interceptor/TokenHandler.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/user/entities/User.h"
#include "domain/user/services/JwtService.h"
#include "platform/http/HttpClient.h"
#include "platform/logging/Logger.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"

#include <QRegularExpression>

TokenInterceptor::TokenInterceptor(QUrl apiUrl)
    : m_apiUrl(std::move(apiUrl))
{
}

QCoro::Task<std::optional<HttpFailure>> TokenInterceptor::onRequest(HttpRequest &request)
{
    const auto &preferences = ServiceRegistry::instance().find<SharedPreferencesService>();
    const std::optional<QString> token = preferences.getString(SharedPreferencesService::jwtKey);
    if (!token)
        co_return HttpFailure(HttpFailure::Kind::Rejected, notLoggedInMessage, notLoggedInCause);
    // Off the desktop the token is only checked for presence here; no cookie header is set.
    if (isDesktopPlatform())
        TokenHandler::handleToken(*token, request);
    co_return std::nullopt;
}

QCoro::Task<std::optional<HttpFailure>> TokenInterceptor::onResponse(HttpResponse &response)
{
    const QList<QByteArray> renewed = response.headers.values("auth_token");
    if (!renewed.isEmpty() && !HttpClient::isSameOrigin(response.url, m_apiUrl)) {
        qCWarning(logApi) << "a session token from another origin ignored:" << response.url.host();
        co_return std::nullopt;
    }
    if (renewed.isEmpty())
        co_return std::nullopt;
    // Only the first "auth_token" value counts when the header is repeated.
    const QString token = QString::fromUtf8(renewed.first());
    // Stored, a token that cannot be read would end the session at the next request (or the next
    // start); the one in use is kept instead.
    if (const std::optional<QString> fault = renewedTokenFault(token)) {
        qCWarning(logApi).noquote() << "a renewed session token ignored:" << *fault;
        co_return std::nullopt;
    }
    auto &preferences = ServiceRegistry::instance().find<SharedPreferencesService>();
    // Awaited, so this handler finishes only once the write has completed.
    co_await preferences.setString(SharedPreferencesService::jwtKey, token);
    co_return std::nullopt;
}

std::optional<QString> TokenInterceptor::renewedTokenFault(const QString &token, const QDateTime &now)
{
    // Three Base64url parts: the token goes into a cookie header as it is, where a ";", a space
    // or a line break would change what the header says.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*")));
    // The pattern would refuse an empty token too; testing it first gives the warning its own
    // reason.
    if (token.isEmpty())
        return QStringLiteral("it is empty");
    if (!shape.match(token).hasMatch())
        return QStringLiteral("it is not three Base64url parts");
    const std::optional<QDateTime> expiry = JwtService::expiry(token);
    if (!expiry)
        return QStringLiteral("its payload has no expiry");
    // The comparison is strict: a token whose expiry equals `now` is still accepted.
    if (now > *expiry)
        return QStringLiteral("it has expired");
    try {
        // The result is dropped; the call is made for the Error it throws when no user can be read
        // from the token.
        User::fromToken(token);
    } catch (const Error &error) {
        return u"its user cannot be read: " + error.message();
    }
    return std::nullopt;
}
