#include "platform/boxstore/BoxChecksum.h"

#include <zlib.h>

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define OSTREL_BOX_CLMUL 1
#include <immintrin.h>
#endif

namespace boxchecksum {

namespace {

// zlib takes 32-bit lengths: longer input goes in pieces.
quint32 zlibCrc(quint32 crc, const uchar *bytes, size_t length)
{
    constexpr size_t kPiece = size_t(1) << 30;
    while (length > 0) {
        const size_t piece = length < kPiece ? length : kPiece;
        crc = quint32(::crc32(crc, bytes, uInt(piece)));
        bytes += piece;
        length -= piece;
    }
    return crc;
}

#ifdef OSTREL_BOX_CLMUL

// Folding with carry-less multiplication (the method of Gopal et al., "Fast CRC computation for
// generic polynomials using PCLMULQDQ", Intel 2009), in the bit-reflected form CRC-32 uses. Four
// 128-bit lanes advance 64 bytes per step; the lanes are then folded into one, reduced to 64 bits
// and brought to 32 by Barrett reduction. The constants are powers of x modulo the polynomial:
// x^(4*128+32) and x^(4*128-32) for the 64-byte fold, x^(128+32) and x^(128-32) for the 16-byte
// fold, x^64 for the last fold, then the polynomial and floor(x^64 / P) for the reduction.
//
#define OSTREL_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

OSTREL_CLMUL_TARGET inline __m128i load(const uchar *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// lane's low half times the low key, its high half times the high key, and the next bytes.
OSTREL_CLMUL_TARGET inline __m128i fold(__m128i lane, __m128i keys, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(lane, keys, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, keys, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// crc is the running register (not inverted); length is at least 64 and a multiple of 16.
OSTREL_CLMUL_TARGET quint32 foldedCrc(quint32 crc, const uchar *bytes, size_t length)
{
    __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(bytes + 16);
    __m128i x3 = load(bytes + 32);
    __m128i x4 = load(bytes + 48);
    bytes += 64;
    length -= 64;

    const __m128i fold4 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    while (length >= 64) {
        x1 = fold(x1, fold4, load(bytes));
        x2 = fold(x2, fold4, load(bytes + 16));
        x3 = fold(x3, fold4, load(bytes + 32));
        x4 = fold(x4, fold4, load(bytes + 48));
        bytes += 64;
        length -= 64;
    }

    const __m128i fold1 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    x1 = fold(x1, fold1, x2);
    x1 = fold(x1, fold1, x3);
    x1 = fold(x1, fold1, x4);
    while (length >= 16) {
        x1 = fold(x1, fold1, load(bytes));
        bytes += 16;
        length -= 16;
    }

    // 128 bits to 64.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i t = _mm_clmulepi64_si128(x1, fold1, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), _mm_set_epi64x(0, 0x0163cd6124), 0x00);
    x1 = _mm_xor_si128(x1, t);

    // Barrett reduction to 32 bits.
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return quint32(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool canFold()
{
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

#endif

} // namespace

quint32 crc32Portable(QByteArrayView bytes)
{
    return zlibCrc(0, reinterpret_cast<const uchar *>(bytes.data()), size_t(bytes.size()));
}

quint32 crc32(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    auto length = size_t(bytes.size());
    quint32 crc = 0;
#ifdef OSTREL_BOX_CLMUL
    if (length >= 64 && canFold()) {
        const size_t folded = length & ~size_t(15);
        crc = ~foldedCrc(~crc, data, folded);
        data += folded;
        length -= folded;
    }
#endif
    return zlibCrc(crc, data, length);
}

} // namespace boxchecksum
