/*
 * Builds a version-1 UUID from a strictly rising timestamp and fresh random bits for the clock
 * sequence and node. The timestamp's last value is kept for the life of the process only.
 */
#include "platform/ids/TimeBasedUuid.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

#include <array>

namespace {

// 100-nanosecond intervals between 1582-10-15 (the UUID epoch) and 1970-01-01.
constexpr quint64 kGregorianToUnix = 0x01B21DD213814000ULL;

quint64 uuidTimestamp()
{
    static quint64 last = 0;
    // One millisecond is 10000 intervals of 100 ns. A second call in the same millisecond, or
    // after the clock was set back, gets last + 1.
    quint64 now = kGregorianToUnix + quint64(QDateTime::currentMSecsSinceEpoch()) * 10000ULL;
    // Several identifiers within one clock tick stay distinct and ordered.
    if (now <= last)
        now = last + 1;
    last = now;
    return now;
}

} // namespace

QString createTimeBasedUuid()
{
    QRandomGenerator *random = QRandomGenerator::system();
    const quint64 time = uuidTimestamp();
    const quint16 clockSequence = quint16(random->generate() & 0x3FFF);
    std::array<uchar, 6> node{};
    const quint64 nodeBits = random->generate64();
    for (int i = 0; i < 6; ++i)
        node[std::size_t(i)] = uchar(nodeBits >> (8 * i));
    node[0] |= 0x01; // multicast bit: not a hardware address

    // The time goes in low 32 bits first, then 16, then 12 under version 1. The sequence's top
    // byte carries the variant bits 10, so 0x3FFF becomes 0xBF, 0xFF.
    const QUuid uuid(uint(time & 0xFFFFFFFFULL),
                     ushort((time >> 32) & 0xFFFF),
                     ushort(((time >> 48) & 0x0FFF) | 0x1000),
                     uchar(((clockSequence >> 8) & 0x3F) | 0x80),
                     uchar(clockSequence & 0xFF),
                     node[0], node[1], node[2], node[3], node[4], node[5]);
    return uuid.toString(QUuid::WithoutBraces);
}
