/*
 * Reads a text on demand: the shared frame reference supplies the box and the frame's current
 * offset, then the text is cut from the frame by its position within it.
 */
#include "platform/boxstore/BoxStoredText.h"

#include "platform/boxstore/Box.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxReader.h"

BoxStoredText::BoxStoredText(std::shared_ptr<const BoxFrameRef> frame, quint32 at, quint32 size)
    : m_frame(std::move(frame))
    , m_at(at)
    , m_size(size)
{
}

QByteArray BoxStoredText::read() const
{
    if (!m_frame)
        return {};
    // Holding the lock keeps the Box alive through the read; one still held elsewhere may already
    // be closed, hence isOpen().
    const auto box = m_frame->box.lock();
    if (!box || !box->isOpen())
        throw BoxError(QStringLiteral("A stored text cannot be read: its box is closed."));
    if (m_frame->offset < 0) {
        throw BoxError(QStringLiteral("A stored text of box \"%1\" cannot be read: its entry was replaced and "
                                      "the box compacted since.")
                           .arg(box->name()));
    }
    // Added in 64 bits, since 4294967295 + 2 would wrap to 1 in 32 bits and pass; sliced() below
    // requires a range inside the frame.
    if (quint64(m_at) + m_size > m_frame->length)
        throw BoxError(QStringLiteral("A stored text of box \"%1\" lies outside its frame.").arg(box->name()));
    const QByteArray frame = box->readFrame(m_frame->offset, m_frame->length);
    QByteArray text = frame.sliced(m_at, m_size);
    if (!isValidUtf8(text)) {
        throw BoxError(QStringLiteral("A stored text of box \"%1\" (frame at offset %2) is not valid UTF-8.")
                           .arg(box->name())
                           .arg(m_frame->offset));
    }
    return text;
}
