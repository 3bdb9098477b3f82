/*
 * Default hooks that let requests, replies and failures pass unchanged, so a link overrides only
 * the stages it needs.
 */
#include "platform/http/HttpInterceptor.h"

QCoro::Task<std::optional<HttpFailure>> HttpInterceptor::onRequest(HttpRequest &)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<HttpFailure>> HttpInterceptor::onResponse(HttpResponse &)
{
    co_return std::nullopt;
}

QCoro::Task<HttpInterceptor::ErrorDecision> HttpInterceptor::onError(const HttpFailure &)
{
    co_return ErrorDecision::PassOn;
}
