#pragma once

#include "platform/boxstore/BoxKey.h"
#include "platform/boxstore/BoxValue.h"

#include <QByteArrayView>

class BoxRegistry;
class BoxTextArena;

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

    quint8 readByte();
    quint32 readUint32();
    double readDouble();
    bool readBool();
    QByteArray readBytes(qsizetype count);
    // count bytes of strict UTF-8.
    QString readText(qsizetype byteCount);
    // The same, kept as the UTF-8 bytes themselves.
    QByteArray readUtf8Text(qsizetype byteCount);
    // The tag of the value that readValue() would read next.
    quint8 peekTag() const;

    BoxKey readKey();
    // One tag byte and its payload.
    BoxValue readValue();

private:
    class NestingGuard;

    void require(qsizetype count) const;
    // The next byteCount bytes, checked as strict UTF-8 (what the check found in check), read past.
    QByteArrayView takeUtf8(qsizetype byteCount, Utf8Check &check);
    qsizetype readCount(qsizetype minBytesPerItem);
    qint64 readInteger();
    BoxValue readRecord(int typeId);

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    const BoxRegistry *m_registry = nullptr;
    BoxTextArena *m_arena = nullptr;
    int m_depth = 0;
};
