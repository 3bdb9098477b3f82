/*
 * Builds a JSON object as text by appending members to one byte string; nothing is sorted or
 * checked for duplicate keys, and the braces are added only when the text is read out.
 */
#include "platform/json/OrderedJsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>

OrderedJsonObject &OrderedJsonObject::insert(QLatin1String key, const QJsonValue &value)
{
    return insertJsonText(key, valueText(value));
}

// `json` is appended as given, so it must be one complete JSON value.
OrderedJsonObject &OrderedJsonObject::insertJsonText(QLatin1String key, const QByteArray &json)
{
    if (!m_members.isEmpty())
        m_members += ',';
    m_members += valueText(QJsonValue(key));
    m_members += ':';
    m_members += json;
    return *this;
}

QByteArray OrderedJsonObject::toJsonText() const
{
    return '{' + m_members + '}';
}

QByteArray OrderedJsonObject::arrayText(const QList<QByteArray> &elements)
{
    QByteArray text;
    // Two brackets and a comma per element: elements of 1 and 2 bytes reserve 7, one more than
    // "[1,22]" needs.
    qsizetype length = 2;
    for (const QByteArray &element : elements)
        length += element.size() + 1;
    text.reserve(length);
    text += '[';
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0)
            text += ',';
        text += elements.at(i);
    }
    text += ']';
    return text;
}

QByteArray OrderedJsonObject::valueText(const QJsonValue &value)
{
    // QJsonDocument writes only objects and arrays; a one-element array gives Qt's own escaping
    // and number format, and the brackets are cut off.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
