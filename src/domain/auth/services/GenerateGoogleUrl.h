#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QUrl>

// Builds the provider's OAuth 2.0 consent URL. The "state" parameter carries what links the
// browser's visit back to this client: the temporary token for a sign-in, the session token for
// an account import (the server needs it to know whose account to link).
class GenerateGoogleUrl
{
public:
    static inline const QString googleAuthorizationEndpoint = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    static const QStringList loginScopes;
    static const QStringList emailScopes;

    // The provider's endpoint, or the configuration's GOOGLE_AUTH_URL when it is set (the
    // development server's consent page stands in for the provider there).
    static QString defaultAuthorizationUrl();

    explicit GenerateGoogleUrl(QString authorizationUrl = defaultAuthorizationUrl());

    // The sign-in consent URL, with the registered channel manager's temporary token.
    QCoro::Task<QUrl> login() const;
    // The account-import consent URL, with the session token.
    QUrl email(const QString &sessionToken) const;

    QUrl buildConsentScreenUrl(const QStringList &scopes, const QString &action, const QString &jwt) const;

    const QString &authorizationUrl() const { return m_authorizationUrl; }

private:
    QString m_authorizationUrl;
};
