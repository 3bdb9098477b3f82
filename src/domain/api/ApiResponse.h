#pragma once

#include "platform/http/HttpMessages.h"

#include <optional>

// The result of every REST call: exactly one of `data` and `error` is set.
struct ApiResponse
{
    std::optional<HttpResponse> data;
    std::optional<QString> error;
    // With `error`: what kind of failure it was, and its cause where the client names one (why
    // a certificate was refused).
    std::optional<HttpFailure::Kind> failureKind;
    QString failureCause;

    bool ok() const { return !error.has_value(); }
};
