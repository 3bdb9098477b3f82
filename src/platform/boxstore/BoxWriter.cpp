/*
 * Encodes values recursively: writeValue() picks the tag from the kind and, for lists, maps and
 * records, comes back to itself directly or through a record's adapter. The bytes all end up
 * appended to one borrowed buffer, with multi-byte numbers in little-endian order. Two members
 * follow the recursion: m_depth, moved by NestingGuard, and m_record, the record whose adapter is
 * running. Both are put back when an error unwinds, but bytes already appended stay.
 */
#include "platform/boxstore/BoxWriter.h"

#include "platform/boxstore/BoxAdapter.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFormat.h"
#include "platform/boxstore/BoxObject.h"
#include "platform/boxstore/BoxReader.h"
#include "platform/boxstore/BoxRegistry.h"

#include <QStringEncoder>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <utility>

namespace {

// Narrows a size to the four bytes a count has on disk. A negative size would become a huge
// unsigned number in the comparison and is refused as well.
quint32 checkedCount(qsizetype count)
{
    if (quint64(count) > std::numeric_limits<quint32>::max())
        throw BoxError(QStringLiteral("Cannot write %1 items: the limit is 2^32 - 1.").arg(count));
    return quint32(count);
}

} // namespace

// Holds one level of nesting for the lifetime of a scope. Lists, maps and records share the one
// counter, so a record holding a list that holds a map uses three levels.
class BoxWriter::NestingGuard
{
public:
    explicit NestingGuard(int &depth)
        : m_depth(depth)
    {
        if (++m_depth > BoxReader::kMaxDepth) {
            // A constructor that throws gets no destructor call, so the level is given back by
            // hand here; otherwise the writer would stay one level too deep.
            --m_depth;
            throw BoxError(
                QStringLiteral("Cannot write values nested deeper than %1 levels.").arg(BoxReader::kMaxDepth));
        }
    }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;

private:
    int &m_depth;
};

BoxWriter::BoxWriter(QByteArray &buffer, const BoxRegistry *registry)
    : m_buffer(buffer)
    , m_registry(registry)
{
}

void BoxWriter::writeByte(quint8 value)
{
    m_buffer.append(char(value));
}

void BoxWriter::writeUint32(quint32 value)
{
    char bytes[4];
    // Fixes the byte order whatever the machine: 258 becomes 02 01 00 00.
    qToLittleEndian(value, bytes);
    m_buffer.append(bytes, 4);
}

void BoxWriter::writeDouble(double value)
{
    quint64 bits;
    // Copies the bit pattern rather than converting the number, so negative zero and NaN bits are
    // kept.
    std::memcpy(&bits, &value, sizeof bits);
    char bytes[8];
    qToLittleEndian(bits, bytes);
    m_buffer.append(bytes, 8);
}

void BoxWriter::writeBool(bool value)
{
    writeByte(value ? 1 : 0);
}

void BoxWriter::writeRawBytes(QByteArrayView bytes)
{
    m_buffer.append(bytes.data(), bytes.size());
}

void BoxWriter::writeCount(qsizetype count)
{
    writeUint32(checkedCount(count));
}

void BoxWriter::writeText(QStringView text)
{
    // Encoded in place behind its count, which is filled in afterwards: texts such as mail bodies
    // are large, and a temporary copy of each would cost as much as the encoding itself.
    const qsizetype countAt = m_buffer.size();
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    // Reserves the worst case, then cuts back to what was used. For "é" the encoder produces 2
    // bytes, so the buffer ends at countAt + 6 and the count reads 2: it counts bytes, not
    // characters. The pointer below is taken after this resize because growing may move the
    // buffer.
    m_buffer.resize(countAt + 4 + encoder.requiredSpace(text.size()));
    char *const start = m_buffer.data() + countAt + 4;
    const qsizetype size = encoder.appendToBuffer(start, text) - start;
    if (encoder.hasError()) {
        // A lone surrogate: stored as QString::toUtf8 has always written it ('?', where the
        // encoder writes U+FFFD).
        m_buffer.truncate(countAt);
        const QByteArray utf8 = text.toUtf8();
        writeCount(utf8.size());
        writeRawBytes(utf8);
        return;
    }
    m_buffer.truncate(countAt + 4 + size);
    qToLittleEndian(checkedCount(size), m_buffer.data() + countAt);
}

void BoxWriter::writeUtf8TextValue(QByteArrayView utf8)
{
    writeByte(boxformat::kTagText);
    writeCount(utf8.size());
    writeRawBytes(utf8);
}

void BoxWriter::writeTextLeftInFile(QByteArrayView utf8)
{
    writeUtf8TextValue(utf8);
    // The position is worked out after appending: with 100 bytes in the buffer, a 5-byte text adds
    // 1 tag, 4 count and 5 text bytes, giving 110 - 5 = 105. It counts from the start of the
    // buffer, not of the record. Outside a record there is no owner to note, so the text is only
    // written. The size fits 32 bits because writeCount() has already refused anything larger.
    if (m_placed && m_record)
        m_placed->push_back(BoxPlacedText{m_record, m_buffer.size() - utf8.size(), quint32(utf8.size())});
}

void BoxWriter::writeInteger(qint64 value)
{
    // 2^53 itself passes; 2^53 + 1 has no double of its own and would come back as 2^53. Both ends
    // are compared because negating the lowest qint64 to get a magnitude would overflow.
    if (value > BoxValue::kMaxExactInteger || value < -BoxValue::kMaxExactInteger) {
        throw BoxError(QStringLiteral("Cannot write the integer %1: integers are stored exactly only up "
                                      "to 2^53 in magnitude.")
                           .arg(value));
    }
    writeDouble(double(value));
}

void BoxWriter::writeKey(const BoxKey &key)
{
    // Has to come first: the text length below is cast to a single byte without another check, so
    // a 256-byte key would be written with length 0.
    key.validate();
    if (key.isInteger()) {
        writeByte(boxformat::kIntegerKey);
        writeUint32(key.integer());
        return;
    }
    const QByteArray utf8 = key.text().toUtf8();
    writeByte(boxformat::kTextKey);
    writeByte(quint8(utf8.size()));
    writeRawBytes(utf8);
}

void BoxWriter::writeValue(const BoxValue &value)
{
    using namespace boxformat;
    using Kind = BoxValue::Kind;
    switch (value.kind()) {
    case Kind::Null:
        writeByte(kTagNull);
        return;
    case Kind::Integer:
        writeByte(kTagInteger);
        writeInteger(*value.integer());
        return;
    case Kind::Real:
        writeByte(kTagReal);
        writeDouble(*value.real());
        return;
    case Kind::Bool:
        writeByte(kTagBool);
        writeBool(*value.boolean());
        return;
    case Kind::Text:
        writeByte(kTagText);
        writeText(*value.text());
        return;
    case Kind::Bytes:
        writeByte(kTagBytes);
        writeCount(value.bytes()->size());
        writeRawBytes(*value.bytes());
        return;
    // The typed lists carry one tag for the whole list and bare elements after the count: two
    // integers take 1 + 4 + 16 = 21 bytes. As a Kind::List they would take 23, since each element
    // brings its own tag. Bare elements cannot nest, so no guard is needed.
    case Kind::IntegerList:
        writeByte(kTagIntegerList);
        writeCount(value.integerList()->size());
        for (qint64 item : *value.integerList())
            writeInteger(item);
        return;
    case Kind::RealList:
        writeByte(kTagRealList);
        writeCount(value.realList()->size());
        for (double item : *value.realList())
            writeDouble(item);
        return;
    case Kind::BoolList:
        writeByte(kTagBoolList);
        writeCount(value.boolList()->size());
        for (bool item : *value.boolList())
            writeBool(item);
        return;
    case Kind::TextList:
        writeByte(kTagTextList);
        writeCount(value.textList()->size());
        for (const QString &item : *value.textList())
            writeText(item);
        return;
    case Kind::List: {
        // Taken before the tag is written, so a list refused for its depth adds no bytes of its
        // own.
        NestingGuard nesting(m_depth);
        writeByte(kTagList);
        writeCount(qsizetype(value.list()->size()));
        for (const BoxValue &item : *value.list())
            writeValue(item);
        return;
    }
    case Kind::Map: {
        NestingGuard nesting(m_depth);
        writeByte(kTagMap);
        // Counts pairs, not values: a map with one entry has count 1 followed by two values.
        writeCount(qsizetype(value.map()->size()));
        for (const auto &[key, item] : *value.map()) {
            writeValue(key);
            writeValue(item);
        }
        return;
    }
    case Kind::Record:
        // BoxValue's constructor turns a null record pointer into Kind::Null, so a value built
        // from one takes the first case and is not dereferenced here.
        writeRecord(**value.record());
        return;
    }
}

void BoxWriter::writeRecord(const BoxObject &record)
{
    const BoxAdapter *adapter = m_registry ? m_registry->adapterFor(record) : nullptr;
    const int typeId = adapter ? adapter->typeIdFor(record) : -1;
    // The reader picks the adapter by type id, so an id nobody reads would make the box unopenable.
    if (!adapter || !m_registry->isRegistered(typeId)) {
        throw BoxError(QStringLiteral("Cannot write, unknown type: %1. Did you forget to register an adapter?")
                           .arg(boxTypeName(typeid(record))));
    }
    NestingGuard nesting(m_depth);
    writeByte(quint8(boxformat::kFirstRecordTag + typeId));
    // The adapter may write fields that hold further records, which re-enter this method. Putting
    // the outer record back afterwards, on success and on error alike, keeps a text written after
    // a nested record credited to the outer one.
    const BoxObject *outer = std::exchange(m_record, &record);
    try {
        adapter->write(*this, record);
    } catch (...) {
        m_record = outer;
        throw;
    }
    m_record = outer;
}

void BoxWriter::writeField(quint8 number, const BoxValue &value)
{
    writeByte(number);
    writeValue(value);
}
