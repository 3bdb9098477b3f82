#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

// Reads the session token: where it is stored, what its payload says and when it expires.
// The signature is the server's business and is never checked here.
class JwtService : public QObject
{
    Q_OBJECT

public:
    // The stored token when it is present, not empty and not expired. Reads the registered
    // preferences service, or before it is registered opens the preferences store itself. A
    // keychain that cannot be read gives no token (the preferences say so with a notice).
    QCoro::Task<std::optional<QString>> fetchJwt();

    // The payload as text: the middle of three "."-separated parts, Base64 (URL-safe or
    // standard, padding optional) of UTF-8. Empty text when the token has another number of
    // parts; FormatError when the middle part is not Base64 of UTF-8.
    static QString decode(const QString &token);

    // The "exp" claim; nullopt when the token is not three parts with a JSON object payload
    // holding a numeric "exp".
    static std::optional<QDateTime> expiry(const QString &token);

    // Present, well-formed with an expiry, and not past it.
    static bool isUsable(const std::optional<QString> &token, const QDateTime &now = QDateTime::currentDateTimeUtc());
};
