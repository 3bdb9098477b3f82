/*
 * Converts box values to JSON by a recursive walk: toJson turns scalars into plain JSON values and
 * calls itself for the items of lists and maps, and recordToJson handles records. A record goes to
 * the describer registered for its type id, which gets this object to convert nested values;
 * without one, its fields print by name or number. Describers and field names therefore have to be
 * added before the first conversion that needs them.
 */
#include "ValueJson.h"

#include "platform/boxstore/BoxAdapter.h"
#include "platform/boxstore/BoxKey.h"
#include "platform/boxstore/BoxRegistry.h"
#include "platform/boxstore/BoxValue.h"
#include "platform/boxstore/GenericRecord.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

// Serves the lists whose items QJsonArray takes as they are. Lists of reals do not come through
// here, because each item may need the form realToJson gives it.
template <typename List>
QJsonArray arrayOf(const List &list)
{
    QJsonArray array;
    for (const auto &item : list)
        array.append(item);
    return array;
}

QJsonValue realToJson(double value)
{
    if (std::isfinite(value))
        return value;
    // NaN is tested first because it compares false with 0 and would otherwise come out as
    // -Infinity.
    return QJsonObject{{QStringLiteral("real"), std::isnan(value) ? QStringLiteral("NaN")
                                                 : value > 0         ? QStringLiteral("Infinity")
                                                                     : QStringLiteral("-Infinity")}};
}

} // namespace

ValueJson::ValueJson(std::shared_ptr<const BoxRegistry> registry)
    : m_registry(std::move(registry))
{
}

// A second describer for the same type id replaces the first.
void ValueJson::addDescriber(int typeId, std::shared_ptr<const RecordDescriber> describer)
{
    m_describers.insert(typeId, std::move(describer));
}

void ValueJson::setFieldNames(int typeId, QStringList names)
{
    m_fieldNames.insert(typeId, std::move(names));
}

QJsonValue ValueJson::keyToJson(const BoxKey &key)
{
    // Integer and text keys stay apart in the output: the key 5 prints as 5 and the key "5" as
    // "5".
    return key.isInteger() ? QJsonValue(qint64(key.integer())) : QJsonValue(key.text());
}

QJsonValue ValueJson::toJson(const BoxValue &value) const
{
    using Kind = BoxValue::Kind;
    switch (value.kind()) {
    case Kind::Null: return QJsonValue::Null;
    case Kind::Integer: return *value.integer();
    case Kind::Real: return realToJson(*value.real());
    case Kind::Bool: return *value.boolean();
    case Kind::Text: return *value.text();
    case Kind::Bytes:
        return QJsonObject{{QStringLiteral("bytes"), QString::fromLatin1(value.bytes()->toBase64())}};
    case Kind::IntegerList: return arrayOf(*value.integerList());
    case Kind::RealList: {
        QJsonArray array;
        for (double item : *value.realList())
            array.append(realToJson(item));
        return array;
    }
    case Kind::BoolList: return arrayOf(*value.boolList());
    case Kind::TextList: return arrayOf(*value.textList());
    case Kind::List: {
        QJsonArray array;
        for (const BoxValue &item : *value.list())
            array.append(toJson(item));
        return array;
    }
    case Kind::Map: {
        QJsonArray pairs;
        // Pairs are used because a JSON object allows only text as a key, while a map key here is
        // itself a box value: 1 mapped to "a" gives {"map": [[1, "a"]]}.
        for (const auto &[key, item] : *value.map())
            pairs.append(QJsonArray{toJson(key), toJson(item)});
        return QJsonObject{{QStringLiteral("map"), pairs}};
    }
    case Kind::Record: return recordToJson(**value.record());
    }
    // Each case above returns, so only a kind without a case gets here.
    return QJsonValue::Null;
}

QJsonValue ValueJson::recordToJson(const BoxObject &record) const
{
    const BoxAdapter *adapter = m_registry->adapterFor(record);
    // A record for which the registry has no adapter is printed with type -1.
    const int typeId = adapter ? adapter->typeIdFor(record) : -1;
    if (const auto describer = m_describers.value(typeId))
        return describer->describe(record, typeId, *this);

    QJsonObject fields;
    if (const auto *generic = dynamic_cast<const GenericRecord *>(&record)) {
        const QStringList names = m_fieldNames.value(typeId);
        for (const auto &[number, item] : generic->fields) {
            // Numbers past the end of the name list print as digits: with the names "a" and "b",
            // field 1 becomes "b" and field 5 becomes "5". With no names set, this holds for each
            // field.
            const QString name = number < names.size() ? names[number] : QString::number(number);
            fields.insert(name, toJson(item));
        }
    }
    return QJsonObject{{QStringLiteral("type"), typeId}, {QStringLiteral("fields"), fields}};
}
