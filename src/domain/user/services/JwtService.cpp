/*
 * Fetches the stored session token and judges by its payload whether it has expired. fetchJwt
 * reads the token and asks isUsable, which takes the time from expiry, which in turn relies on
 * decode. decode may throw, but expiry turns that into "no expiry", so an unreadable token simply
 * counts as unusable.
 */
#include "domain/user/services/JwtService.h"

#include "domain/system/SharedPreferencesService.h"
#include "platform/errors/Error.h"
#include "platform/registry/ServiceRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

QCoro::Task<std::optional<QString>> JwtService::fetchJwt()
{
    // The registered service's copy once it exists: asking the keychain again would cost one more
    // wait (and one more refusal) when the keychain is locked.
    std::optional<QString> token;
    if (const auto *registered = ServiceRegistry::instance().tryFind<SharedPreferencesService>()) {
        token = registered->getString(SharedPreferencesService::jwtKey);
    } else {
        // The temporary service must finish init before it is read.
        SharedPreferencesService preferences;
        co_await preferences.init();
        token = preferences.getString(SharedPreferencesService::jwtKey);
    }
    if (!isUsable(token))
        co_return std::nullopt;
    co_return token;
}

QString JwtService::decode(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return {};
    QByteArray payload = parts.at(1).toLatin1();
    // Converts the URL alphabet to the standard one and restores the padding: 10 characters leave
    // a remainder of 2, so two "=" make 12.
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto bytes = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        throw FormatError(QStringLiteral("The token's payload is not Base64"));
    // Stateless makes a character cut off at the end an error instead of input to be continued.
    // The error flag is meaningful only after the conversion to QString has run.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(*bytes);
    if (utf8.hasError())
        throw FormatError(QStringLiteral("The token's payload is not UTF-8"));
    return text;
}

std::optional<QDateTime> JwtService::expiry(const QString &token)
{
    QString payload;
    try {
        payload = decode(token);
    } catch (const FormatError &) {
        return std::nullopt;
    }
    // A payload that is not an object yields an empty one here, so reading "exp" before the check
    // is harmless.
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    const QJsonValue exp = document.object().value(QLatin1String("exp"));
    if (!document.isObject() || !exp.isDouble() || !std::isfinite(exp.toDouble()))
        return std::nullopt;
    // Seconds may carry a fraction; keep the milliseconds.
    // Absurd values are clamped to a range QDateTime holds (about 270,000 years either way).
    const double milliseconds = std::clamp(exp.toDouble() * 1000.0, -8.0e15, 8.0e15);
    return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
}

// A token without a readable expiry is unusable. The limit itself still counts as valid: with
// "exp" 1000, second 1000 passes and one millisecond later fails.
bool JwtService::isUsable(const std::optional<QString> &token, const QDateTime &now)
{
    if (!token || token->isEmpty())
        return false;
    const std::optional<QDateTime> expiresAt = expiry(*token);
    return expiresAt && !(now > *expiresAt);
}
