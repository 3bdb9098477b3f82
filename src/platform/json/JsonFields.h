#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>
#include <QStringList>

// Strict readers for records decoded from outside JSON (server replies, pushed events, token
// payloads). A value of the wrong kind is never coerced: it raises a FormatError that names the
// key and says what was found, so a bad reply is reported instead of becoming a half-empty record.
class JsonFields
{
public:
    // Missing key or null gives the empty text; anything but a string is an error.
    static QString optionalText(const QJsonObject &object, QLatin1String key);
    // Missing key, null or another kind is an error; the empty string is accepted.
    static QString requiredText(const QJsonObject &object, QLatin1String key);

    static bool requiredBool(const QJsonObject &object, QLatin1String key);

    // Missing key or null gives the fallback. A number with a fraction, or one too large to be held
    // exactly (beyond 2^53 when it arrived as a floating-point number), is an error.
    static qint64 optionalInteger(const QJsonObject &object, QLatin1String key, qint64 fallback);
    static qint64 requiredInteger(const QJsonObject &object, QLatin1String key);

    // Missing key or null gives the empty list; an array with any element that is not a string,
    // or a value that is not an array, is an error.
    static QStringList optionalTextList(const QJsonObject &object, QLatin1String key);

    // Strict Base64 (RFC 4648: standard alphabet, "=" padding to a multiple of four, no line
    // breaks, no stray bits in the last group) of strict UTF-8 (no invalid, overlong, truncated
    // or surrogate sequences). The empty text decodes to the empty text. keyForErrors names the
    // field in the error message.
    static QString decodeBase64Utf8(const QString &base64, QLatin1String keyForErrors);
    // The inverse: Base64 with the standard alphabet and padding, no line breaks.
    static QString encodeBase64Utf8(const QString &text);

    // Parses a whole JSON document that must be an object (a reply body, an event payload).
    // Syntax errors and nesting beyond the parser's bound are FormatErrors; `what` names the
    // document in the message.
    static QJsonObject parseObject(const QByteArray &json, QLatin1String what);

    // "a number", "a list", "null"... for error messages.
    static QString kindName(const QJsonValue &value);
};
