/*
 * Decodes keys and values from a byte range with one forward-moving position. A value is a tag
 * byte and a payload; lists and maps read their items by calling the value reader again, and a
 * record tag hands the reader to the adapter registered for it, which reads its fields from the
 * same position. Texts are made by the arena when there is one, and a frame context lets them stay
 * in the file as references instead. Each read checks the remaining bytes before it touches them,
 * and failures leave as BoxError.
 */
#include "platform/boxstore/BoxReader.h"

#include "platform/boxstore/BoxAdapter.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFormat.h"
#include "platform/boxstore/BoxObject.h"
#include "platform/boxstore/BoxRegistry.h"
#include "platform/boxstore/BoxTextArena.h"

#include <QtEndian>

#include <cstring>

// Counts one level of nesting for as long as it lives, so the depth falls again on a return and on
// an exception alike. The 64th level is accepted and the 65th throws.
class BoxReader::NestingGuard
{
public:
    explicit NestingGuard(int &depth)
        : m_depth(depth)
    {
        if (++m_depth > kMaxDepth) {
            // The destructor does not run for an object whose constructor throws, so the level is
            // given back here.
            --m_depth;
            throw BoxError(QStringLiteral("Values are nested deeper than %1 levels.").arg(kMaxDepth));
        }
    }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;

private:
    int &m_depth;
};

BoxReader::BoxReader(QByteArrayView data, const BoxRegistry *registry, BoxTextArena *arena)
    : m_data(data)
    , m_registry(registry)
    , m_arena(arena)
{
}

void BoxReader::throwNotUtf8()
{
    throw BoxError(QStringLiteral("Text is not valid UTF-8."));
}

void BoxReader::throwNotEnoughBytes()
{
    throw BoxError(QString::fromUtf16(boxerrors::kNotEnoughBytes));
}

void BoxReader::skip(qsizetype count)
{
    require(count);
    m_pos += count;
}

double BoxReader::readDouble()
{
    require(8);
    // The bytes are stored little-endian and may lie at any alignment; the integer is put in host
    // order first, then its bits are copied into the double unchanged.
    const quint64 bits = qFromLittleEndian<quint64>(m_data.data() + m_pos);
    m_pos += 8;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool BoxReader::readBool()
{
    // Any byte other than 0 counts as true.
    return readByte() != 0;
}

QByteArray BoxReader::readBytes(qsizetype count)
{
    require(count);
    // A deep copy, so the result does not depend on the bytes the reader looks at.
    QByteArray bytes(m_data.data() + m_pos, count);
    m_pos += count;
    return bytes;
}

QByteArrayView BoxReader::takeUtf8(qsizetype byteCount, Utf8Check &check)
{
    require(byteCount);
    const QByteArrayView bytes = m_data.sliced(m_pos, byteCount);
    check = checkUtf8(bytes);
    if (check == Utf8Check::Invalid)
        throwNotUtf8();
    // The position moves only once the bytes have passed, so a text that is refused is not read
    // past.
    m_pos += byteCount;
    return bytes;
}

// The arena's method is a template argument, so plain and repeated texts share this one body. An
// empty optional from it is reported as invalid UTF-8.
template<std::optional<QString> (BoxTextArena::*make)(QByteArrayView)>
QString BoxReader::readArenaText(qsizetype byteCount)
{
    require(byteCount);
    std::optional<QString> text = (m_arena->*make)(m_data.sliced(m_pos, byteCount));
    if (!text)
        throwNotUtf8();
    m_pos += byteCount;
    return *std::move(text);
}

QString BoxReader::readText(qsizetype byteCount)
{
    if (m_arena)
        return readArenaText<&BoxTextArena::make>(byteCount);
    Utf8Check check;
    const QByteArrayView bytes = takeUtf8(byteCount, check);
    if (bytes.isEmpty())
        return QStringLiteral(""); // the same empty text with or without an arena
    // ASCII bytes mean the same in Latin-1, so the simpler conversion serves them without decoding
    // UTF-8 again.
    return check == Utf8Check::Ascii ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

QString BoxReader::readRepeatedText(qsizetype byteCount)
{
    return m_arena ? readArenaText<&BoxTextArena::makeRepeated>(byteCount) : readText(byteCount);
}

QStringList BoxReader::readRepeatedTextList()
{
    // Kept so that the encoded value, tag and count included, can be cut out as the arena's lookup
    // key. For the texts "ab" and "c" that is 1 + 4 + (4 + 2) + (4 + 1) = 16 bytes.
    const qsizetype start = m_pos;
    if (readByte() != boxformat::kTagTextList)
        throw BoxError(QStringLiteral("Cannot read, expected a text list."));
    const qsizetype count = readCount(4);
    const qsizetype items = m_pos;
    if (m_arena) {
        // The value's bytes are its key: stepped over first, read only when they are new.
        for (qsizetype i = 0; i < count; ++i)
            skip(readUint32());
        const QByteArrayView encoded = m_data.sliced(start, m_pos - start);
        if (const QStringList *known = m_arena->repeatedList(encoded))
            return *known;
        // The list is new: back to the first item, to read the same bytes again as texts.
        m_pos = items;
    }
    QStringList list;
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        list.append(readRepeatedText(readUint32()));
    // Reached only when each item was read without an error, so a list with invalid text is not
    // remembered.
    if (m_arena)
        m_arena->rememberList(m_data.sliced(start, m_pos - start), list);
    return list;
}

QByteArray BoxReader::readUtf8Text(qsizetype byteCount)
{
    Utf8Check check;
    const QByteArrayView bytes = takeUtf8(byteCount, check);
    if (m_arena)
        return m_arena->makeUtf8(bytes);
    return bytes.toByteArray();
}

BoxStoredText BoxReader::leaveTextInFile(qsizetype byteCount)
{
    Q_ASSERT(m_frame);
    require(byteCount);
    // Made once and then shared by the frame's later texts, so a frame that leaves no text in the
    // file costs no reference.
    if (!m_frame->ref) {
        m_frame->ref = makeRecord<BoxFrameRef>();
        *m_frame->ref = BoxFrameRef{m_frame->box, m_frame->offset, m_frame->length};
    }
    // The text is placed relative to the frame, not to the reader's bytes: with dataStart 10 and
    // position 6 it begins at byte 16 of the frame.
    BoxStoredText text(m_frame->ref, quint32(m_frame->dataStart + m_pos), quint32(byteCount));
    m_pos += byteCount;
    return text;
}

qsizetype BoxReader::readCount(qsizetype minBytesPerItem)
{
    // The caller gives the least an item can take: a count of 3 at 8 bytes each needs 24 bytes
    // remaining, or it throws.
    const qsizetype count = readUint32();
    // Checked before anything is reserved, so a forged count cannot make us allocate.
    require(count * minBytesPerItem);
    return count;
}

qint64 BoxReader::readInteger()
{
    const double value = readDouble();
    // Truncation is only defined inside the range of qint64; NaN fails both tests.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        throw BoxError(QStringLiteral("Invalid integer value %1.").arg(value));
    // Integers are stored as doubles; a fraction is cut off towards zero, so 2.9 gives 2 and -2.9
    // gives -2. The upper bound above is exclusive because 2^63 is a valid double but one more
    // than qint64 can hold.
    return qint64(value);
}

BoxKey BoxReader::readKey()
{
    switch (readByte()) {
    case boxformat::kIntegerKey:
        return BoxKey(readUint32());
    case boxformat::kTextKey:
        // The length is a single byte, so a text key read here cannot exceed the 255 bytes that
        // BoxKey::validate allows.
        return BoxKey(readText(readByte()));
    default:
        throw BoxError(QStringLiteral("Unsupported key type. Frame might be corrupted."));
    }
}

BoxValue BoxReader::readValue()
{
    using namespace boxformat;
    const quint8 tag = readByte();
    switch (tag) {
    case kTagNull:
        return BoxValue();
    case kTagInteger:
        return BoxValue(readInteger());
    case kTagReal:
        return BoxValue(readDouble());
    case kTagBool:
        return BoxValue(readBool());
    case kTagText:
        return BoxValue(readText(readUint32()));
    case kTagBytes:
        return BoxValue(readBytes(readUint32()));
    case kTagIntegerList: {
        const qsizetype count = readCount(8);
        QList<qint64> list;
        list.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            list.append(readInteger());
        return BoxValue(std::move(list));
    }
    case kTagRealList: {
        const qsizetype count = readCount(8);
        QList<double> list;
        list.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            list.append(readDouble());
        return BoxValue(std::move(list));
    }
    case kTagBoolList: {
        const qsizetype count = readCount(1);
        QList<bool> list;
        list.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            list.append(readBool());
        return BoxValue(std::move(list));
    }
    case kTagTextList: {
        // Even an empty text takes the 4 bytes of its length field.
        const qsizetype count = readCount(4);
        QStringList list;
        list.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            list.append(readText(readUint32()));
        return BoxValue(std::move(list));
    }
    case kTagList: {
        NestingGuard nesting(m_depth);
        // The least an item can be is a lone tag byte, such as a null.
        const qsizetype count = readCount(1);
        BoxValue::List list;
        list.reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            list.push_back(readValue());
        return BoxValue(std::move(list));
    }
    case kTagMap: {
        NestingGuard nesting(m_depth);
        const qsizetype count = readCount(2);
        BoxValue::Map map;
        map.reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            // Read in a statement of its own: function arguments have no fixed order of
            // evaluation, and the key's bytes come before the value's.
            BoxValue key = readValue();
            map.emplace_back(std::move(key), readValue());
        }
        return BoxValue(std::move(map));
    }
    default:
        // Tags from here up carry the type id in themselves: the first record tag is type 0, the
        // next one type 1.
        if (tag >= kFirstRecordTag)
            return readRecord(tag - kFirstRecordTag);
        throw BoxError(QStringLiteral("Cannot read, unsupported value tag %1.").arg(tag));
    }
}

BoxValue BoxReader::readRecord(int typeId)
{
    const BoxAdapter *adapter = m_registry ? m_registry->adapterForTypeId(typeId) : nullptr;
    if (!adapter) {
        throw BoxError(
            QStringLiteral("Cannot read, unknown type id %1. Did you forget to register an adapter?").arg(typeId));
    }
    // Taken before the adapter runs, since the adapter may call readValue on this same reader and
    // so nest further records.
    NestingGuard nesting(m_depth);
    std::shared_ptr<BoxObject> record = adapter->read(*this);
    if (!record)
        throw BoxError(QStringLiteral("The adapter of type id %1 gave no record.").arg(typeId));
    return BoxValue(std::move(record));
}

// Walks the text one character at a time, with a shortcut for runs of ASCII. The lead byte fixes
// how many continuation bytes follow and which range the first of them may take; the rest need
// only be 0x80 to 0xBF. An empty text counts as ASCII.
Utf8Check checkUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto *end = p + bytes.size();
    bool ascii = true;
    while (p < end) {
        // Most texts of a mailbox are ASCII: step over them eight bytes at a time.
        while (end - p >= 8) {
            quint64 chunk;
            std::memcpy(&chunk, p, 8);
            // A high bit in any of the eight bytes marks a non-ASCII one; the code below then goes
            // byte by byte up to it.
            if (chunk & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const uchar lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        ascii = false;
        int continuation;
        uchar min = 0x80;
        uchar max = 0xBF;
        // 0x80 to 0xBF cannot start a character, and 0xC0 and 0xC1 could only start overlong
        // forms, so they all fall through to Invalid.
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0)
                min = 0xA0; // overlong
            else if (lead == 0xED)
                max = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                min = 0x90; // overlong
            else if (lead == 0xF4)
                max = 0x8F; // above U+10FFFF
        } else {
            return Utf8Check::Invalid;
        }
        // The character needs continuation + 1 bytes: E2 82 at the very end leaves 2 where 3 are
        // needed, so it is refused before p[2] is read.
        if (end - p <= continuation)
            return Utf8Check::Invalid;
        // The narrowed range applies to this byte alone: E0 80 80 fails as 0x80 is below 0xA0, and
        // ED A0 80 fails as 0xA0 is above 0x9F.
        if (p[1] < min || p[1] > max)
            return Utf8Check::Invalid;
        for (int i = 2; i <= continuation; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return Utf8Check::Invalid;
        }
        p += continuation + 1;
    }
    return ascii ? Utf8Check::Ascii : Utf8Check::NonAscii;
}
