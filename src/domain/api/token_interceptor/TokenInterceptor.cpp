#include "domain/api/token_interceptor/TokenInterceptor.h"

#include "domain/api/token_interceptor/TokenHandler.h"
#include "domain/system/SharedPreferencesService.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"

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
    // An empty value would wipe the session instead of renewing it.
    if (!renewed.isEmpty() && !renewed.first().isEmpty()) {
        auto &preferences = ServiceRegistry::instance().find<SharedPreferencesService>();
        co_await preferences.setString(SharedPreferencesService::jwtKey, QString::fromUtf8(renewed.first()));
    }
    co_return std::nullopt;
}
