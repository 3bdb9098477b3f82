#pragma once

#include "platform/http/HttpInterceptor.h"

// Attaches the stored session token to every request and keeps the renewed token a reply
// may carry in its "auth_token" header.
class TokenInterceptor : public HttpInterceptor
{
public:
    static inline const QString notLoggedInMessage = QStringLiteral("Invalid Credentials");
    static inline const QString notLoggedInCause = QStringLiteral("User not logged in");

    QCoro::Task<std::optional<HttpFailure>> onRequest(HttpRequest &request) override;
    QCoro::Task<std::optional<HttpFailure>> onResponse(HttpResponse &response) override;
};
