#include "platform/boxstore/BoxFrames.h"

#include "platform/boxstore/BoxChecksum.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFormat.h"
#include "platform/boxstore/BoxReader.h"
#include "platform/boxstore/BoxTextArena.h"
#include "platform/boxstore/BoxWriter.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <limits>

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

} // namespace

namespace {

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

} // namespace

FileSource::FileSource(QFile &file) : m_file(file), m_size(file.size())
{
    if (!m_file.seek(0))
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

BoxLogScan scan(QByteArrayView data, const BoxRegistry &registry, std::weak_ptr<const Box> owner)
{
    MemorySource source(data);
    return scan(source, registry, std::move(owner));
}

BoxLogScan scan(BoxFrameSource &source, const BoxRegistry &registry, std::weak_ptr<const Box> owner)
{
    const bool leaveTexts = !owner.expired();
    BoxFrameContext frame{std::move(owner), 0, 0, quint32(kFrameLengthSize), nullptr};
    BoxLogScan result;
    const qint64 size = source.size();
    BoxTextArena texts(size);
    BoxRecordPool records;
    qint64 offset = 0;
    while (offset < size) {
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
        } else {
            BoxValue value;
            try {
                value = reader.readValue();
            } catch (const BoxError &error) {
                throwUnreadable(QStringLiteral("key ") + key->toDisplayString(), offset, error);
            }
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
    return result;
}

quint32 append(QByteArray &buffer, const BoxKey &key, const BoxValue *value, const BoxRegistry &registry)
{
    const qsizetype start = buffer.size();
    try {
        BoxWriter writer(buffer, &registry);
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
        throw;
    }
}

} // namespace boxframes
