#pragma once

#include "platform/boxstore/BoxObject.h"

#include <QtGlobal>

#include <memory>
#include <typeindex>
#include <typeinfo>

class BoxReader;
class BoxWriter;

// Writes and reads one record class. A record is stored as tag 32 + type id followed by
// whatever the adapter writes; the adapter must read back exactly what it wrote and throw
// BoxError when the bytes do not make a record.
class BoxAdapter
{
public:
    static constexpr int kMaxTypeId = 223;

    virtual ~BoxAdapter() = default;

    virtual quint8 typeId() const = 0;
    // The class this adapter writes; the registry finds the writer of a record by its class.
    virtual std::type_index recordType() const = 0;
    // The type id to write for this record; an adapter of many ids (a generic one) overrides it.
    virtual quint8 typeIdFor(const BoxObject &) const { return typeId(); }

    virtual std::shared_ptr<BoxObject> read(BoxReader &reader) const = 0;
    virtual void write(BoxWriter &writer, const BoxObject &record) const = 0;
};

// The usual base: an adapter for exactly one record class T (derived from BoxObject).
template <typename T>
class TypedBoxAdapter : public BoxAdapter
{
public:
    std::type_index recordType() const final { return typeid(T); }
    std::shared_ptr<BoxObject> read(BoxReader &reader) const final { return readRecord(reader); }
    void write(BoxWriter &writer, const BoxObject &record) const final
    {
        writeRecord(writer, static_cast<const T &>(record));
    }

protected:
    virtual std::shared_ptr<T> readRecord(BoxReader &reader) const = 0;
    virtual void writeRecord(BoxWriter &writer, const T &record) const = 0;
};
