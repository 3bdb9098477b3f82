#include "domain/api/token_interceptor/ErrorHandlingInterceptor.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/user/services/SessionService.h"
#include "platform/async/Detached.h"
#include "platform/logging/Logger.h"
#include "platform/registry/ServiceRegistry.h"

#include <QJsonObject>

QCoro::Task<HttpInterceptor::ErrorDecision> ErrorHandlingInterceptor::onError(const HttpFailure &failure)
{
    logError(failure);
    if (!isUnauthorized(failure))
        co_return ErrorDecision::PassOn;
    if (belongsToCurrentSession(failure))
        startDetached(logoutUser(), QStringLiteral("logout after an unauthorised reply"));
    co_return ErrorDecision::Stop;
}

bool ErrorHandlingInterceptor::belongsToCurrentSession(const HttpFailure &failure)
{
    // The HTTP client is built before the session it reports to, so the session is looked up
    // when a refusal arrives.
    const SessionService *session = ServiceRegistry::instance().tryFind<SessionService>();
    if (!session || session->isEnding())
        return false;
    // Calls that were in flight with a token that has since been dropped or renewed meet the
    // same refusal; the session they belonged to has already ended.
    const auto stored = ServiceRegistry::instance().find<SharedPreferencesService>().getString(
        SharedPreferencesService::jwtKey);
    if (!stored)
        return false;
    const auto &request = failure.request();
    const auto cookie = request ? request->headers.value("cookie") : std::nullopt;
    return !cookie || *cookie == "auth_token=" + stored->toUtf8();
}

void ErrorHandlingInterceptor::logError(const HttpFailure &failure)
{
    // Without a response the body says nothing ("null"): the failure's own words say what went wrong.
    const QString body = failure.response() ? failure.response()->bodyText() : u"null (" + failure.message() + u')';
    qCWarning(logApi).noquote() << u"Request error: " + body;
}

bool ErrorHandlingInterceptor::isUnauthorized(const HttpFailure &failure)
{
    const auto &response = failure.response();
    if (!response)
        return false;
    if (response->statusCode == 401)
        return true;
    return response->body.isObject()
        && response->body.toObject().value(QLatin1String("message")) == QLatin1String("Invalid Credentials");
}

QCoro::Task<> ErrorHandlingInterceptor::logoutUser()
{
    co_await ServiceRegistry::instance().find<SessionService>().signOut(SessionService::EndReason::Expired);
    OstrelSnackbar::showErrorSnackbar(notice_texts::sessionExpired);
}
