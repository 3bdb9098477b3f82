#pragma once

#include "platform/boxstore/BoxAdapter.h"
#include "platform/boxstore/BoxFields.h"
#include "platform/boxstore/BoxObject.h"

#include <QList>

// A record read without knowing its class: its type id and its fields by number, in the field
// layout record adapters use (see BoxFields). Inspection tools and tests read boxes with it.
class GenericRecord : public BoxObject
{
public:
    GenericRecord() = default;
    GenericRecord(quint8 id, QList<BoxFields::Field> values)
        : typeId(id)
        , fields(std::move(values))
    {
    }

    quint8 typeId = 0;
    QList<BoxFields::Field> fields;
};

// Reads and writes GenericRecord under one type id. Registering one per type id lets a box
// whose record classes are unknown be read in full; writing uses the record's own type id.
class GenericRecordAdapter final : public BoxAdapter
{
public:
    explicit GenericRecordAdapter(quint8 typeId)
        : m_typeId(typeId)
    {
    }

    quint8 typeId() const override { return m_typeId; }
    std::type_index recordType() const override { return typeid(GenericRecord); }
    quint8 typeIdFor(const BoxObject &record) const override;
    std::shared_ptr<BoxObject> read(BoxReader &reader) const override;
    void write(BoxWriter &writer, const BoxObject &record) const override;

private:
    quint8 m_typeId;
};
