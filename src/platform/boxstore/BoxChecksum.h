#pragma once

#include <QByteArrayView>

// CRC-32 (the zlib / IEEE 802.3 polynomial) of a frame's bytes. On x86-64 processors with
// carry-less multiplication (PCLMULQDQ, every x86-64 processor since about 2011) the bulk of the
// bytes is folded 64 at a time, several times faster than zlib's table-driven loop; the result is
// bit for bit the same, and elsewhere zlib computes it.
namespace boxchecksum {

quint32 crc32(QByteArrayView bytes);

// zlib's computation alone, for tests and comparisons.
quint32 crc32Portable(QByteArrayView bytes);

} // namespace boxchecksum
