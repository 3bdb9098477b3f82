#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>

// Writes the text of one JSON object with its keys in the order they are inserted. QJsonObject
// sorts its keys, but the bodies the server receives have a fixed key order, so request records
// write their text through this. Output is compact UTF-8, like QJsonDocument::Compact.
class OrderedJsonObject
{
public:
    OrderedJsonObject &insert(QLatin1String key, const QJsonValue &value);
    // A value that is already JSON text: a nested ordered object or an array of them.
    OrderedJsonObject &insertJsonText(QLatin1String key, const QByteArray &json);

    QByteArray toJsonText() const;

    // "[e1,e2,...]" from elements that are already JSON text.
    static QByteArray arrayText(const QList<QByteArray> &elements);
    // One value alone as JSON text; nested objects inside it are written with sorted keys.
    static QByteArray valueText(const QJsonValue &value);

private:
    QByteArray m_members;
};
