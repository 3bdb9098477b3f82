#include "platform/json/JsonFields.h"

#include "platform/errors/Error.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Integers beyond this cannot all be told apart once they are held as a double.
constexpr double kLargestExactDouble = 9007199254740992.0; // 2^53

[[noreturn]] void throwWrongKind(QLatin1String key, const QJsonValue &value, QLatin1String expected)
{
    throw FormatError(u"\"%1\" must be %2, not %3"_s.arg(key, expected, JsonFields::kindName(value)));
}

[[noreturn]] void throwMissing(QLatin1String key, QLatin1String expected)
{
    throw FormatError(u"\"%1\" is missing; it must be %2"_s.arg(key, expected));
}

qint64 toExactInteger(const QJsonValue &value, QLatin1String key)
{
    if (!value.isDouble())
        throwWrongKind(key, value, "an integer"_L1);

    // QJsonValue keeps integers that fit into 64 bits as integers; only numbers written with a
    // fraction or too large for qint64 (or made as doubles in code) arrive as doubles.
    const QCborValue cbor = QCborValue::fromJsonValue(value);
    if (cbor.isInteger())
        return cbor.toInteger();

    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number)
        throw FormatError(u"\"%1\" must be an integer, not %2"_s.arg(key, QString::number(number, 'g', 17)));
    if (std::fabs(number) > kLargestExactDouble)
        throw FormatError(u"\"%1\" is too large to be held exactly: %2"_s.arg(key, QString::number(number, 'g', 17)));
    return static_cast<qint64>(number);
}

} // namespace

QString JsonFields::optionalText(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throwWrongKind(key, value, "a text"_L1);
    return value.toString();
}

QString JsonFields::requiredText(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throwMissing(key, "a text"_L1);
    if (!value.isString())
        throwWrongKind(key, value, "a text"_L1);
    return value.toString();
}

bool JsonFields::requiredBool(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throwMissing(key, "true or false"_L1);
    if (!value.isBool())
        throwWrongKind(key, value, "true or false"_L1);
    return value.toBool();
}

qint64 JsonFields::optionalInteger(const QJsonObject &object, QLatin1String key, qint64 fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    return toExactInteger(value, key);
}

qint64 JsonFields::requiredInteger(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throwMissing(key, "an integer"_L1);
    return toExactInteger(value, key);
}

QStringList JsonFields::optionalTextList(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throwWrongKind(key, value, "a list of texts"_L1);

    const QJsonArray array = value.toArray();
    QStringList texts;
    texts.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isString()) {
            throw FormatError(u"\"%1\" must hold only texts, but item %2 is %3"_s.arg(
                key, QString::number(i), kindName(element)));
        }
        texts.append(element.toString());
    }
    return texts;
}

QString JsonFields::decodeBase64Utf8(const QString &base64, QLatin1String keyForErrors)
{
    if (base64.isEmpty())
        return {};

    // Base64 is pure ASCII; other characters become bytes outside the alphabet and fail below.
    const QByteArray encoded = base64.toLatin1();
    if (encoded.size() % 4 != 0) {
        throw FormatError(u"\"%1\" is not Base64: its length %2 is not a multiple of four"_s.arg(
            keyForErrors, QString::number(encoded.size())));
    }
    const QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw FormatError(u"\"%1\" is not Base64: bad character or padding"_s.arg(keyForErrors));
    // Qt accepts a last group with stray low bits ("QR==" for "A"); such text would not be written
    // back the same, so it is refused like any other malformed Base64. Only a padded last group
    // can carry such bits, so checking that group alone is enough (bodies are large).
    const QByteArray lastGroup = encoded.right(4);
    if (QByteArray::fromBase64(lastGroup).toBase64() != lastGroup)
        throw FormatError(u"\"%1\" is not Base64: the last group is not in canonical form"_s.arg(keyForErrors));

    // Stateless makes a sequence cut off at the end an error instead of silently pending; the
    // initial byte-order mark is kept so that the text encodes back to the same bytes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(result.decoded);
    if (decoder.hasError())
        throw FormatError(u"\"%1\" is not UTF-8 text"_s.arg(keyForErrors));
    return text;
}

QString JsonFields::encodeBase64Utf8(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QJsonObject JsonFields::parseObject(const QByteArray &json, QLatin1String what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw FormatError(u"%1 is not valid JSON: %2 at offset %3"_s.arg(
            what, error.errorString(), QString::number(error.offset)));
    }
    if (!document.isObject())
        throw FormatError(u"%1 must be a JSON object"_s.arg(what));
    return document.object();
}

QString JsonFields::kindName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return u"null"_s;
    case QJsonValue::Bool:
        return u"true or false"_s;
    case QJsonValue::Double:
        return u"a number"_s;
    case QJsonValue::String:
        return u"a text"_s;
    case QJsonValue::Array:
        return u"a list"_s;
    case QJsonValue::Object:
        return u"an object"_s;
    case QJsonValue::Undefined:
        break;
    }
    return u"missing"_s;
}
