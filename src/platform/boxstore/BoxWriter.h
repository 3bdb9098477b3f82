#pragma once

#include "platform/boxstore/BoxKey.h"
#include "platform/boxstore/BoxValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <vector>

class BoxObject;
class BoxRegistry;

// A text a write may leave in the file once it is done (BoxWriter::writeTextLeftInFile): where
// it lies in the writer's buffer, and the record it belongs to.
struct BoxPlacedText
{
    const BoxObject *record = nullptr;
    qsizetype at = 0; // its first byte, in the buffer
    quint32 size = 0;
};

// Appends keys and values to a buffer in the box encoding. Refuses, with BoxError, whatever it
// could not read back exactly: a key over 255 UTF-8 bytes, an integer beyond 2^53, a record
// without an adapter, nesting deeper than the reader accepts. After an error the buffer holds a
// partial encoding, so callers drop what they had appended.
class BoxWriter
{
public:
    BoxWriter(QByteArray &buffer, const BoxRegistry *registry);

    QByteArray &buffer() { return m_buffer; }

    void writeByte(quint8 value);
    void writeUint32(quint32 value);
    void writeDouble(double value);
    void writeBool(bool value);
    void writeRawBytes(QByteArrayView bytes);
    // u32 byte count, then the UTF-8 bytes.
    void writeText(QStringView text);
    // A whole text value (tag, count, bytes) from bytes the caller guarantees to be strict UTF-8.
    void writeUtf8TextValue(QByteArrayView utf8);
    // The same for a text of the record being written that its reader leaves in the file
    // (BoxReader::leaveTextInFile): once the write is done, the box tells the record's adapter
    // where it lies (BoxAdapter::textsStored), so that the record in memory can let go of it too.
    void writeTextLeftInFile(QByteArrayView utf8);
    // Where writeTextLeftInFile() notes its texts; nowhere when not set (they are written alike).
    void setPlacedTexts(std::vector<BoxPlacedText> *placed) { m_placed = placed; }

    void writeKey(const BoxKey &key);
    // Tag byte and payload, with the tag chosen by the value's kind.
    void writeValue(const BoxValue &value);
    // A record held by value elsewhere (an element the caller does not keep as a BoxValue).
    void writeRecord(const BoxObject &record);
    // The field layout of record adapters: one byte with the field number, then the value.
    void writeField(quint8 number, const BoxValue &value);

private:
    class NestingGuard;

    void writeCount(qsizetype count);
    void writeInteger(qint64 value);

    QByteArray &m_buffer;
    const BoxRegistry *m_registry = nullptr;
    int m_depth = 0;
    std::vector<BoxPlacedText> *m_placed = nullptr;
    const BoxObject *m_record = nullptr; // the innermost record being written
};
