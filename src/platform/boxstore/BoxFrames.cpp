#include "platform/boxstore/BoxFrames.h"

#include "platform/boxstore/BoxChecksum.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFormat.h"
#include "platform/boxstore/BoxReader.h"
#include "platform/boxstore/BoxTextArena.h"
#include "platform/boxstore/BoxWriter.h"

#include <QFile>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

using namespace boxformat;

QString describeDamage(BoxDamage damage)
{
    switch (damage) {
    case BoxDamage::None: return QStringLiteral("intact");
    case BoxDamage::TruncatedLength: return QStringLiteral("fewer than 4 bytes left for a frame length");
    case BoxDamage::LengthTooSmall: return QStringLiteral("frame length below 8");
    case BoxDamage::PastEnd: return QStringLiteral("frame reaches past the end of the file");
    case BoxDamage::ChecksumMismatch: return QStringLiteral("checksum mismatch");
    }
    return QString();
}

namespace boxframes {

quint32 checksum(QByteArrayView bytes)
{
    return boxchecksum::crc32(bytes);
}

namespace {

[[noreturn]] void throwUnreadable(const QString &what, qint64 offset, const BoxError &error)
{
    throw BoxError(QStringLiteral("The entry for %1 (frame at offset %2) cannot be read: %3")
                       .arg(what)
                       .arg(offset)
                       .arg(error.message()));
}

// The bytes a scan reads, front to back.
class BoxFrameSource
{
public:
    virtual ~BoxFrameSource() = default;
    virtual qint64 size() const = 0;
    // The bytes [offset, offset + length), which lie within size(). Calls go forward: offset
    // never falls below an earlier call's. The view is valid until the next call. Throws BoxError.
    virtual QByteArrayView bytes(qint64 offset, qsizetype length) = 0;
};

// A buffer already in memory.
class MemorySource : public BoxFrameSource
{
public:
    explicit MemorySource(QByteArrayView data) : m_data(data) {}
    qint64 size() const override { return m_data.size(); }
    QByteArrayView bytes(qint64 offset, qsizetype length) override { return m_data.sliced(offset, length); }

private:
    QByteArrayView m_data;
};

// A file read from a frame's start on through one window of a megabyte, reused for each next
// part: a scan touches every byte while it is still in the processor's cache, and never holds
// more than the window (or one frame, when a frame is larger).
class FileSource : public BoxFrameSource
{
public:
    static constexpr qsizetype kWindow = 1024 * 1024;

    FileSource(QFile &file, qint64 start);

    qint64 size() const override { return m_size; }
    QByteArrayView bytes(qint64 offset, qsizetype length) override;

private:
    QFile &m_file;
    qint64 m_size = 0;
    QByteArray m_window;
    qint64 m_windowStart = 0; // the file offset of m_window's first byte
    qsizetype m_filled = 0; // bytes of m_window read from the file
};

FileSource::FileSource(QFile &file, qint64 start) : m_file(file), m_size(file.size()), m_windowStart(start)
{
    if (!m_file.seek(start))
        throw BoxError(QStringLiteral("Cannot read %1: %2").arg(m_file.fileName(), m_file.errorString()));
}

QByteArrayView FileSource::bytes(qint64 offset, qsizetype length)
{
    Q_ASSERT(offset >= m_windowStart && length >= 0 && offset + length <= m_size);
    if (offset + length > m_windowStart + m_filled) {
        // Move the part of the window still ahead of the scan to its front, then fill up.
        const qsizetype kept = qsizetype(std::max<qint64>(0, m_windowStart + m_filled - offset));
        if (kept > 0)
            std::memmove(m_window.data(), m_window.constData() + (offset - m_windowStart), size_t(kept));
        else if (m_windowStart + m_filled != offset && !m_file.seek(offset))
            throw BoxError(QStringLiteral("Cannot read %1: %2").arg(m_file.fileName(), m_file.errorString()));
        m_windowStart = offset;
        m_filled = kept;
        if (m_window.size() < std::max(length, kWindow))
            m_window.resize(std::max(length, kWindow));
        const qint64 wanted = std::min<qint64>(m_window.size(), m_size - offset);
        while (m_filled < wanted) {
            const qint64 got = m_file.read(m_window.data() + m_filled, wanted - m_filled);
            if (got < 0)
                throw BoxError(QStringLiteral("Cannot read %1: %2").arg(m_file.fileName(), m_file.errorString()));
            if (got == 0)
                break;
            m_filled += qsizetype(got);
        }
        if (m_filled < length)
            throw BoxError(QStringLiteral("Cannot read %1: it ended at %2 bytes while being read")
                               .arg(m_file.fileName())
                               .arg(m_windowStart + m_filled));
    }
    return QByteArrayView(m_window).sliced(offset - m_windowStart, length);
}

// Scans the frames from `from` (a frame's start) on, into result, until the first frame that
// starts at or past stopAt, the end of the source, or damage; result.validLength is where it
// stopped. deleted, when given, collects the keys whose last frame here is a deletion: a part
// of a file scanned apart from the frames before it hands them on (see mergePart).
void scanFrames(BoxFrameSource &source, qint64 from, qint64 stopAt, const BoxRegistry &registry,
                std::weak_ptr<const Box> owner, BoxLogScan &result, std::set<BoxKey> *deleted)
{
    const bool leaveTexts = !owner.expired();
    BoxFrameContext frame{std::move(owner), 0, 0, quint32(kFrameLengthSize), nullptr};
    const qint64 size = source.size();
    BoxTextArena texts(std::min(stopAt, size) - from);
    BoxRecordPool records;
    qint64 offset = from;
    while (offset < size && offset < stopAt) {
        const qint64 left = size - offset;
        if (left < kFrameLengthSize) {
            result.damage = BoxDamage::TruncatedLength;
            break;
        }
        const quint32 length = qFromLittleEndian<quint32>(source.bytes(offset, kFrameLengthSize).data());
        if (length < kMinFrameLength) {
            result.damage = BoxDamage::LengthTooSmall;
            break;
        }
        if (qint64(length) > left) {
            result.damage = BoxDamage::PastEnd;
            break;
        }
        const QByteArrayView bytes = source.bytes(offset, length);
        if (checksum(bytes.first(length - kChecksumSize))
            != qFromLittleEndian<quint32>(bytes.data() + length - kChecksumSize)) {
            result.damage = BoxDamage::ChecksumMismatch;
            break;
        }

        // Only the frame's own bytes are visible to the key and the value; what the value
        // leaves over before the checksum is skipped.
        BoxReader reader(bytes.sliced(kFrameLengthSize, length - kMinFrameLength), &registry, &texts);
        reader.setRecordPool(&records);
        if (leaveTexts) {
            frame.offset = offset;
            frame.length = length;
            frame.ref.reset();
            reader.setFrame(&frame);
        }
        std::optional<BoxKey> key;
        try {
            key.emplace(reader.readKey());
        } catch (const BoxError &error) {
            throwUnreadable(QStringLiteral("an unreadable key"), offset, error);
        }

        if (reader.atEnd()) {
            ++result.deletionFrames;
            if (result.entries.erase(*key) > 0)
                ++result.deadEntries;
            if (deleted)
                deleted->insert(*key);
        } else {
            BoxValue value;
            try {
                value = reader.readValue();
            } catch (const BoxError &error) {
                throwUnreadable(QStringLiteral("key ") + key->toDisplayString(), offset, error);
            }
            if (deleted && !deleted->empty())
                deleted->erase(*key);
            // Keys often come in ascending order (ids that grow with time): a hint at the end
            // makes such an insertion constant time, and costs one search otherwise.
            const std::size_t before = result.entries.size();
            const auto it = result.entries.try_emplace(result.entries.end(), std::move(*key));
            if (result.entries.size() == before)
                ++result.deadEntries;
            it->second = BoxEntry{std::move(value), offset, length, std::move(frame.ref)};
        }
        ++result.frames;
        offset += length;
    }
    result.validLength = offset;
}

// A part of a file after the first, scanned on a thread of its own.
struct LaterPart
{
    qint64 start = 0;
    BoxLogScan scan;
    std::set<BoxKey> deleted;
    bool started = false; // false when its thread or file could not be had: the part is read in order
    std::exception_ptr error;
};

// Puts a later part's frames on top of what the frames before it left, as if they had been
// scanned in one go: its deletions first (a key it deletes and puts again is not among them),
// then its entries, each replacing an earlier one.
void mergePart(BoxLogScan &into, LaterPart &part)
{
    for (const BoxKey &key : part.deleted) {
        if (into.entries.erase(key) > 0)
            ++into.deadEntries;
    }
    while (!part.scan.entries.empty()) {
        auto node = part.scan.entries.extract(part.scan.entries.begin());
        // Mostly keys that sort after every earlier one: put at the end in constant time.
        if (into.entries.empty() || into.entries.rbegin()->first < node.key()) {
            into.entries.insert(into.entries.end(), std::move(node));
            continue;
        }
        auto inserted = into.entries.insert(std::move(node));
        if (!inserted.inserted) {
            inserted.position->second = std::move(inserted.node.mapped());
            ++into.deadEntries;
        }
    }
    into.frames += part.scan.frames;
    into.deletionFrames += part.scan.deletionFrames;
    into.deadEntries += part.scan.deadEntries;
    into.validLength = part.scan.validLength;
    into.damage = part.scan.damage;
}

// Below this, a file is scanned in one part: a thread would cost more than it saves.
constexpr qint64 kMinPartBytes = 8 * 1024 * 1024;
constexpr int kMaxParts = 4;
// Where a part starts is looked for within this many bytes of its share of the file.
constexpr qsizetype kFrameSearchBytes = 1024 * 1024;

// The first offset at or after from where a whole frame lies within the next kFrameSearchBytes:
// a length that fits, a key's kind, and a checksum that matches. Mail bytes could hold something
// that looks like a frame; the part before proves the start by arriving at it exactly.
std::optional<qint64> findFrameStart(QFile &file, qint64 from)
{
    if (!file.seek(from))
        return std::nullopt;
    const QByteArray window = file.read(kFrameSearchBytes);
    const auto *data = reinterpret_cast<const uchar *>(window.constData());
    for (qsizetype at = 0; at + kMinFrameLength < window.size(); ++at) {
        const quint32 length = qFromLittleEndian<quint32>(data + at);
        if (length <= kMinFrameLength || length > window.size() - at)
            continue;
        if (data[at + kFrameLengthSize] != kIntegerKey && data[at + kFrameLengthSize] != kTextKey)
            continue;
        const QByteArrayView frame = QByteArrayView(window).sliced(at, length);
        const quint32 stored = qFromLittleEndian<quint32>(frame.data() + length - kChecksumSize);
        if (checksum(frame.first(length - kChecksumSize)) == stored)
            return from + at;
    }
    return std::nullopt;
}

// Joins the part threads however the scan ends.
class Joined
{
public:
    explicit Joined(std::vector<std::thread> &threads) : m_threads(threads) {}
    ~Joined()
    {
        for (std::thread &thread : m_threads)
            thread.join();
    }
    Joined(const Joined &) = delete;
    Joined &operator=(const Joined &) = delete;

private:
    std::vector<std::thread> &m_threads;
};

// Reads length bytes at offset, or gives false.
bool readExactly(QFile &file, qint64 offset, qint64 length, QByteArray &into)
{
    into.resize(qsizetype(length));
    if (!file.seek(offset))
        return false;
    qint64 done = 0;
    while (done < length) {
        const qint64 got = file.read(into.data() + done, length - done);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

// The bytes of a file after damage, looked at for frames: a window of a megabyte, and a frame's
// whole bytes read apart only where a length and a key's kind fit.
class DamageSearch
{
public:
    DamageSearch(QFile &file, qint64 size) : m_file(file), m_size(size) {}

    // The length of a whole frame at offset: it fits, its key's kind is known, its checksum matches.
    std::optional<quint32> wholeFrameAt(qint64 offset)
    {
        if (offset < 0 || m_size - offset < kMinFrameLength + 1)
            return std::nullopt;
        const uchar *head = headAt(offset);
        if (!head)
            return std::nullopt;
        const quint32 length = qFromLittleEndian<quint32>(head);
        if (length <= kMinFrameLength || qint64(length) > m_size - offset)
            return std::nullopt;
        if (head[kFrameLengthSize] != kIntegerKey && head[kFrameLengthSize] != kTextKey)
            return std::nullopt;
        if (!readExactly(m_file, offset, length, m_frame))
            return std::nullopt;
        const QByteArrayView frame(m_frame);
        if (checksum(frame.first(length - kChecksumSize)) != qFromLittleEndian<quint32>(frame.data() + length - kChecksumSize))
            return std::nullopt;
        return length;
    }

    // Whole frames from offset on: two in a row, or one that ends the file.
    bool runAt(qint64 offset)
    {
        const std::optional<quint32> first = wholeFrameAt(offset);
        if (!first)
            return false;
        const qint64 next = offset + *first;
        return next == m_size || wholeFrameAt(next).has_value();
    }

    // The u32 at offset, when four bytes are there.
    std::optional<quint32> lengthAt(qint64 offset)
    {
        if (offset < 0 || m_size - offset < kFrameLengthSize)
            return std::nullopt;
        const uchar *head = headAt(offset);
        return head ? std::optional<quint32>(qFromLittleEndian<quint32>(head)) : std::nullopt;
    }

private:
    // At least five bytes from offset (fewer at the end of the file), through the window.
    const uchar *headAt(qint64 offset)
    {
        const qint64 need = std::min<qint64>(kFrameLengthSize + 1, m_size - offset);
        if (offset < m_windowStart || offset + need > m_windowStart + m_window.size()) {
            const qint64 length = std::min<qint64>(kFrameSearchBytes, m_size - offset);
            if (!readExactly(m_file, offset, length, m_window))
                return nullptr;
            m_windowStart = offset;
        }
        return reinterpret_cast<const uchar *>(m_window.constData()) + (offset - m_windowStart);
    }

    QFile &m_file;
    qint64 m_size;
    QByteArray m_window;
    qint64 m_windowStart = 0;
    QByteArray m_frame;
};

} // namespace

BoxLogScan scanSkippingDamage(QFile &file, const BoxRegistry &registry, std::weak_ptr<const Box> owner)
{
    BoxLogScan result = scan(file, registry, owner);
    const qint64 size = file.size();
    DamageSearch search(file, size);
    while (result.damage != BoxDamage::None) {
        const qint64 from = result.validLength;
        std::optional<qint64> next;
        const std::optional<quint32> ownLength = search.lengthAt(from);
        // Where the damaged frame's own length leads, one whole frame is proof enough; found by
        // trying every offset, it takes two in a row (or one that ends the file).
        if (ownLength && *ownLength >= kMinFrameLength && qint64(*ownLength) < size - from
            && search.wholeFrameAt(from + *ownLength))
            next = from + *ownLength;
        for (qint64 at = from + 1; !next && at < size - kMinFrameLength; ++at) {
            if (search.runAt(at))
                next = at;
        }

        BoxDamagedRange range;
        range.offset = from;
        range.length = (next ? *next : size) - from;
        range.damage = result.damage;
        // How many frames the range held, as far as their lengths chain.
        qint64 at = from;
        range.records = 0;
        while (at < from + range.length) {
            const std::optional<quint32> length = search.lengthAt(at);
            if (!length || *length < kMinFrameLength || qint64(*length) > from + range.length - at)
                break;
            ++range.records;
            at += *length;
        }
        range.recordsExact = at == from + range.length && range.records > 0;
        range.records = std::max<qint64>(range.records, 1);
        result.skipped.push_back(range);

        if (!next) {
            result.validLength = from;
            break;
        }
        result.damage = BoxDamage::None;
        FileSource source(file, *next);
        scanFrames(source, *next, size, registry, owner, result, nullptr);
    }
    return result;
}

BoxLogScan scan(QByteArrayView data, const BoxRegistry &registry, std::weak_ptr<const Box> owner)
{
    MemorySource source(data);
    BoxLogScan result;
    scanFrames(source, 0, source.size(), registry, std::move(owner), result, nullptr);
    return result;
}

BoxLogScan scan(QFile &file, const BoxRegistry &registry, std::weak_ptr<const Box> owner, int parts)
{
    const qint64 size = file.size();
    if (parts <= 0) {
        const int processors = std::max(1, QThread::idealThreadCount());
        parts = int(std::clamp<qint64>(size / kMinPartBytes, 1, std::min(processors, kMaxParts)));
    }

    // The later parts start at frames found near their shares of the file, in ascending order.
    std::vector<LaterPart> later;
    for (int i = 1; i < parts; ++i) {
        const std::optional<qint64> start = findFrameStart(file, size / parts * i);
        if (start && (later.empty() ? *start > 0 : *start > later.back().start))
            later.push_back(LaterPart{*start, {}, {}, false, nullptr});
    }

    BoxLogScan result;
    {
        const QString path = file.fileName();
        std::vector<std::thread> threads;
        Joined joined(threads);
        for (std::size_t i = 0; i < later.size(); ++i) {
            // A thread that cannot be had leaves its part, and those after it, to be read in order.
            try {
                threads.emplace_back([&, i] {
                    LaterPart &part = later[i];
                    QFile own(path);
                    if (!own.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                        return;
                    part.started = true;
                    try {
                        FileSource source(own, part.start);
                        const qint64 stopAt = i + 1 < later.size() ? later[i + 1].start : size;
                        scanFrames(source, part.start, stopAt, registry, owner, part.scan, &part.deleted);
                    } catch (...) {
                        part.error = std::current_exception();
                    }
                });
            } catch (const std::system_error &) {
                break;
            }
        }
        FileSource source(file, 0);
        scanFrames(source, 0, later.empty() ? size : later.front().start, registry, owner, result, nullptr);
    }

    // Each part counts only when the one before it ended exactly at its start, undamaged; from
    // the first that does not, the rest of the file is scanned in order.
    for (LaterPart &part : later) {
        if (result.damage != BoxDamage::None)
            return result;
        if (result.validLength != part.start || !part.started)
            break;
        if (part.error)
            std::rethrow_exception(part.error);
        mergePart(result, part);
    }
    if (result.damage == BoxDamage::None && result.validLength < size) {
        FileSource rest(file, result.validLength);
        scanFrames(rest, result.validLength, size, registry, std::move(owner), result, nullptr);
    }
    return result;
}

quint32 append(QByteArray &buffer, const BoxKey &key, const BoxValue *value, const BoxRegistry &registry,
               std::vector<BoxPlacedText> *placed)
{
    const qsizetype start = buffer.size();
    const std::size_t placedBefore = placed ? placed->size() : 0;
    try {
        BoxWriter writer(buffer, &registry);
        writer.setPlacedTexts(placed);
        writer.writeUint32(0); // patched below, once the length is known
        writer.writeKey(key);
        if (value)
            writer.writeValue(*value);
        const qsizetype length = buffer.size() - start + kChecksumSize;
        if (quint64(length) > std::numeric_limits<quint32>::max())
            throw BoxError(QStringLiteral("Cannot write a frame of %1 bytes: the limit is 4 GiB.").arg(length));
        qToLittleEndian(quint32(length), buffer.data() + start);
        writer.writeUint32(checksum(QByteArrayView(buffer).sliced(start)));
        return quint32(length);
    } catch (...) {
        buffer.truncate(start);
        if (placed)
            placed->resize(placedBefore);
        throw;
    }
}

} // namespace boxframes
