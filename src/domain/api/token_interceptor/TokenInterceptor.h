#pragma once

#include "platform/http/HttpInterceptor.h"

#include <QUrl>

// Attaches the stored session token to every request and keeps the renewed token a reply
// may carry in its "auth_token" header, when the reply comes from the server's own origin (a
// redirect may end elsewhere: another origin never sets the session).
class TokenInterceptor : public HttpInterceptor
{
public:
    static inline const QString notLoggedInMessage = QStringLiteral("Invalid Credentials");
    static inline const QString notLoggedInCause = QStringLiteral("User not logged in");

    // `apiUrl`: the server's base address (API_URL); its origin is the one whose replies may
    // renew the token.
    explicit TokenInterceptor(QUrl apiUrl);

    QCoro::Task<std::optional<HttpFailure>> onRequest(HttpRequest &request) override;
    QCoro::Task<std::optional<HttpFailure>> onResponse(HttpResponse &response) override;

private:
    QUrl m_apiUrl;
};
