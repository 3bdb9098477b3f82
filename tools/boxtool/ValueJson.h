#pragma once

#include <QHash>
#include <QJsonValue>
#include <QStringList>

#include <memory>

class BoxKey;
class BoxObject;
class BoxRegistry;
class BoxValue;
class ValueJson;

// Turns one record into JSON. The tool prints records it cannot name generically (type id and
// fields by number); a describer registered for a type id prints that type its own way.
class RecordDescriber
{
public:
    virtual ~RecordDescriber() = default;
    // json converts nested values.
    virtual QJsonValue describe(const BoxObject &record, int typeId, const ValueJson &json) const = 0;
};

// JSON for the values of a box, as the dump command prints them:
//   null, bool, text and numbers as themselves (a non-finite real as {"real": "NaN"}),
//   a byte array as {"bytes": base64}, every list as an array, a map as {"map": [[key, value]...]},
//   a record as its describer has it, by default {"type": id, "fields": {"number": value...}}.
class ValueJson
{
public:
    explicit ValueJson(std::shared_ptr<const BoxRegistry> registry);

    void addDescriber(int typeId, std::shared_ptr<const RecordDescriber> describer);
    // Names for the fields of a generically read record: index i names field number i.
    void setFieldNames(int typeId, QStringList names);
    QStringList fieldNames(int typeId) const { return m_fieldNames.value(typeId); }

    QJsonValue toJson(const BoxValue &value) const;
    static QJsonValue keyToJson(const BoxKey &key);

private:
    QJsonValue recordToJson(const BoxObject &record) const;

    std::shared_ptr<const BoxRegistry> m_registry;
    QHash<int, std::shared_ptr<const RecordDescriber>> m_describers;
    QHash<int, QStringList> m_fieldNames;
};
