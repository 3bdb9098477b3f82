#pragma once

#include "platform/http/HttpInterceptor.h"

// Logs every failed request and ends the session when the server says the user is not
// authorised.
class ErrorHandlingInterceptor : public HttpInterceptor
{
public:
    QCoro::Task<ErrorDecision> onError(const HttpFailure &failure) override;

    static void logError(const HttpFailure &failure);
    static bool isUnauthorized(const HttpFailure &failure);
    // Ends the session the server refused and says so.
    static QCoro::Task<> logoutUser();

private:
    static bool belongsToCurrentSession(const HttpFailure &failure);
};
