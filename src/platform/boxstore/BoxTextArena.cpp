#include "platform/boxstore/BoxTextArena.h"

#include "platform/boxstore/BoxReader.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr qsizetype kHugePage = 2 * 1024 * 1024;

// Asks for the block's memory at once, in huge pages where the system allows: touching a fresh
// block page by page costs a fault per 4 KiB, which in a virtual machine is most of the time
// an opening takes. Only advice: nothing changes when the system declines.
void prepareBlock(void *data, qsizetype bytes)
{
#if defined(Q_OS_LINUX)
    const auto pageSize = quintptr(sysconf(_SC_PAGESIZE));
    const auto start = (quintptr(data) + pageSize - 1) & ~(pageSize - 1);
    const auto end = (quintptr(data) + quintptr(bytes)) & ~(pageSize - 1);
    if (end <= start)
        return;
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#endif
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// Copies the leading ASCII bytes of utf8 to out as UTF-16, up to the first byte above 0x7F;
// returns how many it copied.
qsizetype widenAscii(QByteArrayView utf8, char16_t *out)
{
    const auto *in = reinterpret_cast<const uchar *>(utf8.data());
    const qsizetype size = utf8.size();
    qsizetype i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        if (_mm_movemask_epi8(bytes) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    if (i + 16 > size && i < size) {
        // Fewer than 16 left: the last 16 bytes once more, overlapping what is done, or for a
        // short text 8 bytes; whatever is left after that goes byte by byte.
        if (size >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + size - 16));
            if (_mm_movemask_epi8(bytes) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size - 16), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size - 8), _mm_unpackhi_epi8(bytes, zero));
                return size;
            }
        } else if (size >= 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
            if (_mm_movemask_epi8(bytes) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
                i = 8;
            }
        }
    }
#endif
    for (; i < size && in[i] < 0x80; ++i)
        out[i] = in[i];
    return i;
}

} // namespace

BoxTextArena::BoxTextArena(qsizetype sizeHint)
    : m_decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless)
    , m_remainingHint(sizeHint)
{
}

namespace {

// Room for `needed` units in the current block of T, or in a new one sized by the hint of what is
// still to come; null when no block could be had. Nothing is taken until a text is committed.
template<typename T>
T *room(QArrayDataPointer<T> &block, T *&next, T *&end, qsizetype needed, qsizetype remainingHint,
        qsizetype blockUnits)
{
    if (end - next < needed) {
        // Every text is preceded by at least its tag and length in the file, so a block of the
        // hint's size holds all texts still to come, NULs included.
        const qsizetype units = std::clamp(remainingHint, needed, blockUnits);
        // A block of a huge page or more starts on a huge page's boundary, so that the system
        // can back it with huge pages (see prepareBlock). Qt counts the padding in front of the
        // data as free room at the block's start, which no text of ours ever grows into.
        const qsizetype alignment = units * qsizetype(sizeof(T)) >= kHugePage
            ? kHugePage
            : qsizetype(alignof(typename QTypedArrayData<T>::AlignmentDummy));
        QArrayData *untyped = nullptr;
        auto *data =
            static_cast<T *>(QArrayData::allocate(&untyped, sizeof(T), alignment, units, QArrayData::KeepSize));
        auto *header = static_cast<QTypedArrayData<T> *>(untyped);
        if (!header)
            return nullptr;
        prepareBlock(data, units * qsizetype(sizeof(T)));
        block = QArrayDataPointer<T>(header, data, 0);
        next = data;
        end = data + units;
    }
    return next;
}

// The text of `size` units written at the block's next free unit, NUL-terminated, sharing the block.
template<typename T>
QArrayDataPointer<T> commit(QArrayDataPointer<T> &block, T *&next, qsizetype size, qsizetype &remainingHint)
{
    T *start = next;
    start[size] = T(0);
    next = start + size + 1;
    remainingHint -= size + 1;
    block.d_ptr()->ref();
    return QArrayDataPointer<T>(block.d_ptr(), start, size);
}

} // namespace

std::optional<QString> BoxTextArena::make(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return QStringLiteral("");
    // Valid UTF-8 never needs more UTF-16 units than it has bytes; one more for the NUL.
    const qsizetype needed = utf8.size() + 1;
    char16_t *start = needed > kLongText ? nullptr : room(m_block, m_next, m_end, needed, m_remainingHint, kBlockUnits);
    if (!start) {
        if (!isValidUtf8(utf8))
            return std::nullopt;
        return QString::fromUtf8(utf8);
    }
    // Most of a mailbox is ASCII: widened as it is checked, in one pass. From the first byte above
    // 0x7F on (always the start of a character) the rest is checked, then decoded.
    const qsizetype ascii = widenAscii(utf8, start);
    char16_t *end = start + ascii;
    if (ascii < utf8.size()) {
        const QByteArrayView rest = utf8.sliced(ascii);
        if (!isValidUtf8(rest))
            return std::nullopt; // nothing was committed: the room stays free
        end = reinterpret_cast<char16_t *>(m_decoder.appendToBuffer(reinterpret_cast<QChar *>(end), rest));
    }
    return QString(commit(m_block, m_next, end - start, m_remainingHint));
}

std::optional<QString> BoxTextArena::makeRepeated(QByteArrayView utf8)
{
    const QByteArray key = QByteArray::fromRawData(utf8.data(), utf8.size());
    if (const auto known = m_repeatedTexts.constFind(key); known != m_repeatedTexts.cend())
        return *known; // equal to bytes that were checked when it was made
    std::optional<QString> text = make(utf8);
    if (text && m_repeatedTexts.size() < kRepeats)
        m_repeatedTexts.insert(utf8.toByteArray(), *text);
    return text;
}

const QStringList *BoxTextArena::repeatedList(QByteArrayView encoded) const
{
    const auto known = m_repeatedLists.constFind(QByteArray::fromRawData(encoded.data(), encoded.size()));
    return known == m_repeatedLists.cend() ? nullptr : &*known;
}

void BoxTextArena::rememberList(QByteArrayView encoded, const QStringList &list)
{
    if (m_repeatedLists.size() < kRepeats)
        m_repeatedLists.insert(encoded.toByteArray(), list);
}

QByteArray BoxTextArena::makeUtf8(QByteArrayView utf8)
{
    if (utf8.isEmpty())
        return QByteArray("");
    char *start = utf8Room(utf8.size());
    if (!start)
        return utf8.toByteArray();
    std::memcpy(start, utf8.data(), size_t(utf8.size()));
    return commitUtf8(start, utf8.size());
}

char *BoxTextArena::utf8Room(qsizetype maxBytes)
{
    const qsizetype needed = maxBytes + 1;
    if (maxBytes <= 0 || needed > kLongText)
        return nullptr;
    return room(m_byteBlock, m_nextByte, m_byteEnd, needed, m_remainingHint, 2 * kBlockUnits);
}

QByteArray BoxTextArena::commitUtf8(char *start, qsizetype size)
{
    Q_ASSERT(start == m_nextByte && size + 1 <= m_byteEnd - m_nextByte);
    return QByteArray(commit(m_byteBlock, m_nextByte, size, m_remainingHint));
}

QString BoxTextArena::copy(const QString &text)
{
    const qsizetype needed = text.size() + 1;
    char16_t *start = text.isEmpty() || needed > kLongText
        ? nullptr
        : room(m_block, m_next, m_end, needed, m_remainingHint, kBlockUnits);
    if (!start)
        return text;
    std::memcpy(start, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    return QString(commit(m_block, m_next, text.size(), m_remainingHint));
}

QString BoxTextArena::copyRepeated(const QString &text)
{
    if (text.isEmpty())
        return text;
    if (const auto known = m_repeatedCopies.constFind(text); known != m_repeatedCopies.cend())
        return *known;
    QString kept = copy(text);
    if (m_repeatedCopies.size() < kRepeats)
        m_repeatedCopies.insert(kept, kept);
    return kept;
}

QStringList BoxTextArena::copyRepeatedList(const QStringList &list)
{
    if (list.isEmpty())
        return list;
    if (const auto known = m_repeatedListCopies.constFind(list); known != m_repeatedListCopies.cend())
        return *known;
    QStringList kept;
    kept.reserve(list.size());
    for (const QString &text : list)
        kept.append(copyRepeated(text));
    if (m_repeatedListCopies.size() < kRepeats)
        m_repeatedListCopies.insert(kept, kept);
    return kept;
}

BoxRecordPool::~BoxRecordPool()
{
    if (m_block)
        release(m_block);
}

void *BoxRecordPool::allocate(std::size_t bytes, std::size_t alignment)
{
    if (bytes > kLargest || alignment > alignof(std::max_align_t))
        return ::operator new(bytes, std::align_val_t(alignment));
    auto *start = reinterpret_cast<char *>((quintptr(m_next) + alignment - 1) & ~quintptr(alignment - 1));
    if (!m_block || start + bytes > m_end) {
        auto *memory = static_cast<char *>(::operator new(kBlockBytes, std::align_val_t(kBlockBytes)));
        prepareBlock(memory, qsizetype(kBlockBytes));
        if (m_block)
            release(m_block);
        m_block = new (memory) Block{1};
        m_next = memory + sizeof(Block);
        m_end = memory + kBlockBytes;
        start = reinterpret_cast<char *>((quintptr(m_next) + alignment - 1) & ~quintptr(alignment - 1));
    }
    m_block->holders.fetch_add(1, std::memory_order_relaxed);
    m_next = start + bytes;
    return start;
}

void BoxRecordPool::deallocate(void *p, std::size_t bytes, std::size_t alignment)
{
    if (bytes > kLargest || alignment > alignof(std::max_align_t)) {
        ::operator delete(p, std::align_val_t(alignment));
        return;
    }
    release(reinterpret_cast<Block *>(quintptr(p) & ~quintptr(kBlockBytes - 1)));
}

void BoxRecordPool::release(Block *block)
{
    if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        ::operator delete(static_cast<void *>(block), std::align_val_t(kBlockBytes));
    }
}
