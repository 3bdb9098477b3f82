#include "platform/boxstore/BoxTextArena.h"

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Asks for the block's memory at once, in huge pages where the system allows: touching a fresh
// block page by page costs a fault per 4 KiB, which in a virtual machine is most of the time
// an opening takes. Only advice: nothing changes when the system declines.
void prepareBlock(char16_t *data, qsizetype units)
{
#if defined(Q_OS_LINUX)
    const auto pageSize = quintptr(sysconf(_SC_PAGESIZE));
    const auto start = (quintptr(data) + pageSize - 1) & ~(pageSize - 1);
    const auto end = (quintptr(data + units)) & ~(pageSize - 1);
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
    Q_UNUSED(units);
#endif
}

} // namespace

BoxTextArena::BoxTextArena(qsizetype sizeHint)
    : m_decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless)
    , m_remainingHint(sizeHint)
{
}

QString BoxTextArena::make(QByteArrayView utf8, bool ascii)
{
    if (utf8.isEmpty())
        return QStringLiteral("");
    // Valid UTF-8 never needs more UTF-16 units than it has bytes; one more for the NUL.
    const qsizetype needed = utf8.size() + 1;
    if (needed > kLongText)
        return QString::fromUtf8(utf8);
    if (m_end - m_next < needed) {
        // Every text is preceded by at least its tag and length in the file, so a block of the
        // hint's size holds all texts still to come, NULs included.
        const qsizetype units = std::clamp(m_remainingHint, needed, kBlockUnits);
        auto [header, data] = QTypedArrayData<char16_t>::allocate(units);
        if (!header)
            return QString::fromUtf8(utf8);
        prepareBlock(data, units);
        m_block = QString::DataPointer(header, data, 0);
        m_next = data;
        m_end = data + units;
    }
    m_remainingHint -= needed;
    char16_t *start = m_next;
    char16_t *end = start;
    if (ascii) {
        // Most of a mailbox: a plain widening loop, which the compiler vectorises.
        const auto *in = reinterpret_cast<const uchar *>(utf8.data());
        for (qsizetype i = 0; i < utf8.size(); ++i)
            start[i] = in[i];
        end = start + utf8.size();
    } else {
        end = reinterpret_cast<char16_t *>(m_decoder.appendToBuffer(reinterpret_cast<QChar *>(start), utf8));
    }
    *end = u'\0';
    m_next = end + 1;
    m_block.d_ptr()->ref();
    return QString(QString::DataPointer(m_block.d_ptr(), start, end - start));
}
