#pragma once

#include "platform/http/HttpMessages.h"

#include <QCoroTask>

#include <optional>

// One link of a client's interceptor chain. Requests pass the links first to last; replies and
// failures pass them in the same order.
class HttpInterceptor
{
public:
    enum class ErrorDecision {
        PassOn, // hand the failure to the next link
        Stop,   // handled here: later links do not see it, and the call ends with this failure
    };

    virtual ~HttpInterceptor() = default;

    // nullopt passes the request on. A failure rejects it: it is not sent, and no link's
    // onError sees it.
    virtual QCoro::Task<std::optional<HttpFailure>> onRequest(HttpRequest &request);
    // nullopt passes the response on; a failure turns it into that failure.
    virtual QCoro::Task<std::optional<HttpFailure>> onResponse(HttpResponse &response);
    virtual QCoro::Task<ErrorDecision> onError(const HttpFailure &failure);
};
