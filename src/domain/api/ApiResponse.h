#pragma once

#include "platform/http/HttpMessages.h"

#include <optional>

// The result of every REST call: exactly one of `data` and `error` is set.
struct ApiResponse
{
    std::optional<HttpResponse> data;
    std::optional<QString> error;

    bool ok() const { return !error.has_value(); }
};
