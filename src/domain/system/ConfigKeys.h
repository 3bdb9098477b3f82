#pragma once

#include <QString>

// The keys of the ".env" configuration file and their defaults.
namespace config_keys {

inline const QString apiUrl = QStringLiteral("API_URL");
inline const QString webSocketUrl = QStringLiteral("WEB_SOCKET_URL");
inline const QString webSocketEmailUrl = QStringLiteral("WEB_SOCKET_EMAIL_URL");
inline const QString webSocketLoginUrl = QStringLiteral("WEB_SOCKET_LOGIN_URL");
inline const QString googleClientId = QStringLiteral("GOOGLE_CLIENT_ID");
inline const QString googleOauthRedirectUrl = QStringLiteral("GOOGLE_OAUTH_REDIRECT_URL");
// Seconds of silence after which a REST call is given up (0: never); see ApiService.
inline const QString httpIdleTimeoutSeconds = QStringLiteral("HTTP_IDLE_TIMEOUT_SECONDS");
// "true" lets http:// and ws:// addresses of other machines be used (ServerAddresses.h).
inline const QString allowPlainHttp = QStringLiteral("ALLOW_PLAIN_HTTP");

// The development server on this machine, where the channels point when nothing else is set.
inline const QString developmentServer = QStringLiteral("http://127.0.0.1:3000");
inline const QString defaultWebSocketUrl = developmentServer + QStringLiteral("/user");
inline const QString defaultWebSocketEmailUrl = developmentServer + QStringLiteral("/email");
inline const QString defaultWebSocketLoginUrl = developmentServer + QStringLiteral("/login");

} // namespace config_keys
