/*
 * Implements case-blind header lookup over a plain list, the text form of a reply's body, and the
 * failure that carries a reply along. Lookups scan the list in order, so repeated fields such as
 * Set-Cookie keep their sequence.
 */
#include "platform/http/HttpMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

std::optional<QByteArray> HttpHeaders::value(QByteArrayView name) const
{
    // The first match wins; values() gives the repeated ones too.
    for (const auto &[fieldName, fieldValue] : m_fields) {
        if (sameName(fieldName, name))
            return fieldValue;
    }
    return std::nullopt;
}

QList<QByteArray> HttpHeaders::values(QByteArrayView name) const
{
    QList<QByteArray> result;
    for (const auto &[fieldName, fieldValue] : m_fields) {
        if (sameName(fieldName, name))
            result.append(fieldValue);
    }
    return result;
}

void HttpHeaders::set(const QByteArray &name, const QByteArray &value)
{
    // Removing first leaves a single field, which moves to the end of the list.
    remove(name);
    add(name, value);
}

void HttpHeaders::add(const QByteArray &name, const QByteArray &value)
{
    m_fields.append({name, value});
}

void HttpHeaders::remove(QByteArrayView name)
{
    m_fields.removeIf([name](const auto &field) { return sameName(field.first, name); });
}

QString HttpResponse::bodyText() const
{
    // Decoded JSON is written out again without spacing: { "a": 1 } becomes {"a":1}. Other text
    // comes from the raw bytes.
    if (body.isObject() || body.isArray()) {
        const QJsonDocument document = body.isObject() ? QJsonDocument(body.toObject()) : QJsonDocument(body.toArray());
        return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    }
    // Undefined marks an empty body.
    if (body.isUndefined())
        return QStringLiteral("null");
    return QString::fromUtf8(rawBody);
}

HttpFailure::HttpFailure(Kind kind, QString message, QString cause, std::optional<HttpResponse> response)
    : Error(std::move(message))
    , m_kind(kind)
    , m_cause(std::move(cause))
    , m_response(std::move(response))
{
}
