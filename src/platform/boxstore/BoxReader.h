#pragma once

#include "platform/boxstore/BoxKey.h"
#include "platform/boxstore/BoxStoredText.h"
#include "platform/boxstore/BoxTextArena.h"
#include "platform/boxstore/BoxValue.h"

#include <QByteArrayView>
#include <QtEndian>

#include <memory>

class BoxRegistry;

// The frame of an open box that a reader reads, so that texts may stay in the file (see
// BoxStoredText). The frame's shared reference is made by the first text left there.
struct BoxFrameContext
{
    std::weak_ptr<const Box> box;
    qint64 offset = 0;
    quint32 length = 0;
    // Where the reader's first byte lies within the frame.
    quint32 dataStart = 0;
    std::shared_ptr<BoxFrameRef> ref;
};

// Strict UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing above U+10FFFF.
enum class Utf8Check { Invalid, Ascii, NonAscii };
Utf8Check checkUtf8(QByteArrayView bytes);
inline bool isValidUtf8(QByteArrayView bytes)
{
    return checkUtf8(bytes) != Utf8Check::Invalid;
}

// Reads keys and values from a byte range it does not own. Every length and count is checked
// against the bytes that are really there before anything is allocated, texts must be valid
// UTF-8, and lists, maps and records may nest at most kMaxDepth levels. Errors are BoxError;
// data that ends early says "Not enough bytes available.".
class BoxReader
{
public:
    static constexpr int kMaxDepth = 64;

    // registry may be null when no records are expected. Texts go to arena when one is given
    // (see BoxTextArena), else each gets its own allocation.
    BoxReader(QByteArrayView data, const BoxRegistry *registry, BoxTextArena *arena = nullptr);

    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos == m_data.size(); }
    void skip(qsizetype count);
    // Back to an earlier position(), to read the same bytes again another way.
    void rewind(qsizetype position)
    {
        Q_ASSERT(position >= 0 && position <= m_pos);
        m_pos = position;
    }
    // The byte at offset from the position, not read past; the caller checks remaining() first.
    quint8 peekByte(qsizetype offset) const
    {
        Q_ASSERT(offset >= 0 && offset < remaining());
        return quint8(m_data[m_pos + offset]);
    }

    quint8 readByte()
    {
        require(1);
        return quint8(m_data[m_pos++]);
    }
    quint32 readUint32()
    {
        require(4);
        const quint32 value = qFromLittleEndian<quint32>(m_data.data() + m_pos);
        m_pos += 4;
        return value;
    }
    double readDouble();
    bool readBool();
    QByteArray readBytes(qsizetype count);
    // count bytes of strict UTF-8.
    QString readText(qsizetype byteCount);
    // The same for a text that many records repeat: equal ones share one QString when the reader
    // has an arena (see BoxTextArena::makeRepeated).
    QString readRepeatedText(qsizetype byteCount);
    // A whole value that must be a text list (else BoxError), shared the same way.
    QStringList readRepeatedTextList();
    // The same, kept as the UTF-8 bytes themselves.
    QByteArray readUtf8Text(qsizetype byteCount);
    // The adapters records are read by; null when no records are expected.
    const BoxRegistry *registry() const { return m_registry; }
    // Records that are kept go to pool when one is given (see BoxRecordPool).
    void setRecordPool(BoxRecordPool *pool) { m_pool = pool; }
    // A new record of an adapter, from the pool when there is one.
    template<typename T>
    std::shared_ptr<T> makeRecord()
    {
        return m_pool ? m_pool->make<T>() : std::make_shared<T>();
    }
    // Whether texts can be left in the file: the reader reads a frame of an open box.
    bool canLeaveTextsInFile() const { return m_frame != nullptr; }
    void setFrame(BoxFrameContext *frame) { m_frame = frame; }
    // count bytes of a text left in the file, read past unchecked: the check comes when the text
    // is read (BoxStoredText::read). Only where canLeaveTextsInFile().
    BoxStoredText leaveTextInFile(qsizetype byteCount);
    // The tag of the value that readValue() would read next.
    quint8 peekTag() const
    {
        require(1);
        return quint8(m_data[m_pos]);
    }

    BoxKey readKey();
    // One tag byte and its payload.
    BoxValue readValue();

private:
    class NestingGuard;

    // The reads of every field go through here: the check inline, the throw out of line.
    void require(qsizetype count) const
    {
        if (count < 0 || count > remaining()) [[unlikely]]
            throwNotEnoughBytes();
    }
    [[noreturn]] static void throwNotEnoughBytes();
    [[noreturn]] static void throwNotUtf8();
    // The next byteCount bytes, checked as strict UTF-8 (what the check found in check), read past.
    QByteArrayView takeUtf8(qsizetype byteCount, Utf8Check &check);
    // The next byteCount bytes made a text by the arena's make or makeRepeated, read past.
    template<std::optional<QString> (BoxTextArena::*make)(QByteArrayView)>
    QString readArenaText(qsizetype byteCount);
    qsizetype readCount(qsizetype minBytesPerItem);
    qint64 readInteger();
    BoxValue readRecord(int typeId);

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    const BoxRegistry *m_registry = nullptr;
    BoxTextArena *m_arena = nullptr;
    BoxRecordPool *m_pool = nullptr;
    BoxFrameContext *m_frame = nullptr;
    int m_depth = 0;
};
