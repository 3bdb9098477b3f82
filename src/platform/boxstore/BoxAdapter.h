#pragma once

#include "platform/boxstore/BoxObject.h"

#include <QtGlobal>

#include <memory>
#include <span>
#include <typeindex>
#include <typeinfo>

class BoxReader;
class BoxStoredText;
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
    // Once a write that held record is done (in the file, and flushed when the box is synced):
    // where the texts that write() wrote by BoxWriter::writeTextLeftInFile lie now, in that order.
    // The record may hold them from now on as a record read from the file does, costing no
    // memory. Runs on the box's thread, inside the write; must not throw.
    virtual void textsStored(const BoxObject & /*record*/, std::span<const BoxStoredText> /*texts*/) const {}
    // The frame record was read from or written to is no longer its key's (the key was deleted,
    // or given another value): the next compaction drops it, and texts left there could no longer
    // be read. The record, which its holders may still use or put back, reads them in now. May
    // throw BoxError (the file was damaged meanwhile); the box then goes on without them.
    virtual void textsLeavingFile(const BoxObject & /*record*/) const {}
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
    void textsStored(const BoxObject &record, std::span<const BoxStoredText> texts) const final
    {
        recordTextsStored(static_cast<const T &>(record), texts);
    }
    void textsLeavingFile(const BoxObject &record) const final { recordTextsLeavingFile(static_cast<const T &>(record)); }

protected:
    virtual std::shared_ptr<T> readRecord(BoxReader &reader) const = 0;
    virtual void writeRecord(BoxWriter &writer, const T &record) const = 0;
    virtual void recordTextsStored(const T & /*record*/, std::span<const BoxStoredText> /*texts*/) const {}
    virtual void recordTextsLeavingFile(const T & /*record*/) const {}
};
