#include "domain/api/token_interceptor/TokenInterceptor.h"

#include "domain/api/token_interceptor/TokenHandler.h"
#include "domain/system/SharedPreferencesService.h"
#include "platform/http/HttpClient.h"
#include "platform/logging/Logger.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"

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
    // An empty value would wipe the session instead of renewing it.
    if (!renewed.isEmpty() && !renewed.first().isEmpty()) {
        auto &preferences = ServiceRegistry::instance().find<SharedPreferencesService>();
        co_await preferences.setString(SharedPreferencesService::jwtKey, QString::fromUtf8(renewed.first()));
    }
    co_return std::nullopt;
}
