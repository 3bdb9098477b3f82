#include "platform/boxstore/BoxFrames.h"

#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFormat.h"
#include "platform/boxstore/BoxReader.h"
#include "platform/boxstore/BoxTextArena.h"
#include "platform/boxstore/BoxWriter.h"

#include <QtEndian>

#include <zlib.h>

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
    // zlib takes 32-bit lengths; frames are shorter than 4 GiB by construction.
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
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

BoxLogScan scan(QByteArrayView data, const BoxRegistry &registry, std::weak_ptr<const Box> owner,
                const std::function<void(qsizetype)> &releaseBefore)
{
    constexpr qsizetype kReleaseStep = 8 * 1024 * 1024;
    qsizetype nextRelease = kReleaseStep;
    const bool leaveTexts = !owner.expired();
    BoxFrameContext frame{std::move(owner), 0, 0, quint32(kFrameLengthSize), nullptr};
    BoxLogScan result;
    BoxTextArena texts(data.size());
    const qsizetype size = data.size();
    qsizetype offset = 0;
    while (offset < size) {
        const qsizetype left = size - offset;
        if (left < kFrameLengthSize) {
            result.damage = BoxDamage::TruncatedLength;
            break;
        }
        const quint32 length = qFromLittleEndian<quint32>(data.data() + offset);
        if (length < kMinFrameLength) {
            result.damage = BoxDamage::LengthTooSmall;
            break;
        }
        if (qsizetype(length) > left) {
            result.damage = BoxDamage::PastEnd;
            break;
        }
        const qsizetype checksumAt = offset + length - kChecksumSize;
        if (checksum(data.sliced(offset, length - kChecksumSize))
            != qFromLittleEndian<quint32>(data.data() + checksumAt)) {
            result.damage = BoxDamage::ChecksumMismatch;
            break;
        }

        // Only the frame's own bytes are visible to the key and the value; what the value
        // leaves over before the checksum is skipped.
        BoxReader reader(data.sliced(offset + kFrameLengthSize, length - kMinFrameLength), &registry, &texts);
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
            const auto [it, inserted] = result.entries.try_emplace(std::move(*key));
            if (!inserted)
                ++result.deadEntries;
            it->second = BoxEntry{std::move(value), offset, length, std::move(frame.ref)};
        }
        ++result.frames;
        offset += length;
        if (releaseBefore && offset >= nextRelease) {
            releaseBefore(offset);
            nextRelease = offset + kReleaseStep;
        }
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
