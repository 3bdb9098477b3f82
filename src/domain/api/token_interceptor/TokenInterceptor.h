#pragma once

#include "platform/http/HttpInterceptor.h"

#include <QDateTime>
#include <QUrl>

// Attaches the stored session token to every request and keeps the renewed token a reply
// may carry in its "auth_token" header, when the reply comes from the server's own origin (a
// redirect may end elsewhere: another origin never sets the session) and the token can be
// used: one that is malformed, expired or without a readable user is ignored with a warning.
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

    // Why a renewed token cannot replace the stored one, or nullopt when it can.
    static std::optional<QString> renewedTokenFault(const QString &token,
                                                    const QDateTime &now = QDateTime::currentDateTimeUtc());

private:
    QUrl m_apiUrl;
};
