/*
 * Helpers for the box tests: file bytes put together by hand, values sent through the real writer
 * and reader, and comparisons by content. frame, textKey and textValue compose bytes without the
 * store's own code, so an expected file does not depend on what is being tested. registry makes a
 * fresh set of adapters, which encode, decode and opened boxes use to turn records into bytes and
 * back. sameContent and sameFields call each other to walk nested values. To check a task that
 * should fail, a test runs await inside the function it gives to errorOf.
 */
#pragma once

#include "platform/boxstore/BoxAdapter.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFields.h"
#include "platform/boxstore/BoxObject.h"
#include "platform/boxstore/BoxReader.h"
#include "platform/boxstore/BoxRegistry.h"
#include "platform/boxstore/BoxTaskWait.h"
#include "platform/boxstore/BoxValue.h"
#include "platform/boxstore/BoxWriter.h"
#include "platform/boxstore/GenericRecord.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QtEndian>

#include <zlib.h>

#include <cmath>

// A record shaped like the program's own: texts, a list of texts, an optional nested record of
// its own kind, a number. Its adapter is strict the way the mail adapters are.
class Note : public BoxObject
{
public:
    Note() = default;
    Note(QString noteTitle, QStringList noteTags = {}, qint64 noteSize = 0)
        : title(std::move(noteTitle))
        , tags(std::move(noteTags))
        , size(noteSize)
    {
    }

    QString title;
    QStringList tags;
    std::shared_ptr<Note> reply;
    qint64 size = 0;
};

class NoteAdapter final : public TypedBoxAdapter<Note>
{
public:
    static constexpr quint8 kTypeId = 1;
    quint8 typeId() const override { return kTypeId; }

protected:
    std::shared_ptr<Note> readRecord(BoxReader &reader) const override
    {
        const BoxFields fields = BoxFields::read(reader);
        auto note = std::make_shared<Note>();
        note->title = fields.text(0);
        note->tags = fields.textList(1);
        note->size = fields.integer(3);
        // Field 2 is written even without a reply, so an absent reply comes back as a null value.
        // A present one is read as a Note again, which is how a chain of replies is rebuilt.
        if (const BoxValue *reply = fields.find(2); reply && !reply->isNull())
            note->reply = fields.record<Note>(2);
        return note;
    }

    void writeRecord(BoxWriter &writer, const Note &note) const override
    {
        // The count has to match the writeField calls below, and their indices those used in
        // readRecord.
        writer.writeByte(4);
        writer.writeField(0, note.title);
        writer.writeField(1, note.tags);
        writer.writeField(2, note.reply);
        writer.writeField(3, note.size);
    }
};

namespace boxtest {

inline QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// A frame around body (key and value), with its length and checksum, built by hand.
inline QByteArray frame(const QByteArray &body)
{
    QByteArray out(4, Qt::Uninitialized);
    // The length counts itself and the checksum, 4 bytes each, hence the 8: key a with text 1 has
    // a body of 3 + 6 = 9 bytes and a length of 17. The checksum covers the length too.
    qToLittleEndian(quint32(body.size() + 8), out.data());
    out += body;
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(out.constData()), uInt(out.size())));
    char tail[4];
    qToLittleEndian(crc, tail);
    return out + QByteArray(tail, 4);
}

inline QByteArray textKey(const QByteArray &utf8)
{
    // The length takes one byte, so this works up to 255 bytes of text; the key a becomes 01 01
    // 61.
    return QByteArray(1, '\x01') + char(utf8.size()) + utf8;
}

inline QByteArray textValue(const QByteArray &utf8)
{
    char length[4];
    qToLittleEndian(quint32(utf8.size()), length);
    return QByteArray(1, '\x04') + QByteArray(length, 4) + utf8;
}

inline std::shared_ptr<BoxRegistry> registry()
{
    auto r = std::make_shared<BoxRegistry>();
    r->registerAdapter(std::make_shared<NoteAdapter>());
    r->registerAdapter(std::make_shared<GenericRecordAdapter>(7));
    return r;
}

inline QByteArray encode(const BoxValue &value, const BoxRegistry &r)
{
    QByteArray buffer;
    BoxWriter writer(buffer, &r);
    writer.writeValue(value);
    return buffer;
}

inline BoxValue decode(const QByteArray &data, const BoxRegistry &r)
{
    BoxReader reader(data, &r);
    BoxValue value = reader.readValue();
    // Bytes left after a value that read well mean that writer and reader disagree on its size.
    if (!reader.atEnd())
        throw BoxError(QStringLiteral("%1 bytes left over").arg(reader.remaining()));
    return value;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A half-written fixture would make later comparisons misleading, so the run ends here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Every file of a directory with its bytes, to show that something left it untouched.
inline QMap<QString, QByteArray> snapshot(const QString &directory)
{
    QMap<QString, QByteArray> files;
    const QStringList names = QDir(directory).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names)
        files.insert(name, readFile(directory + u'/' + name));
    return files;
}

// Values compared by content all the way down, records included (BoxValue compares records by
// identity, which is what the store wants but not what a round trip can show).
bool sameContent(const BoxValue &a, const BoxValue &b);

inline bool sameFields(const QList<BoxFields::Field> &a, const QList<BoxFields::Field> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first || !sameContent(a[i].second, b[i].second))
            return false;
    }
    return true;
}

inline bool sameContent(const BoxValue &a, const BoxValue &b)
{
    // Once the kinds agree, the branches below may dereference b's list, map or number without a
    // check.
    if (a.kind() != b.kind())
        return false;
    if (const auto *list = a.list()) {
        const auto &other = *b.list();
        if (list->size() != other.size())
            return false;
        for (size_t i = 0; i < list->size(); ++i) {
            if (!sameContent((*list)[i], other[i]))
                return false;
        }
        return true;
    }
    if (const auto *map = a.map()) {
        const auto &other = *b.map();
        if (map->size() != other.size())
            return false;
        // Pairs are compared by position, so the same pairs in another order count as different.
        for (size_t i = 0; i < map->size(); ++i) {
            if (!sameContent((*map)[i].first, other[i].first) || !sameContent((*map)[i].second, other[i].second))
                return false;
        }
        return true;
    }
    if (a.record()) {
        const auto x = a.recordAs<GenericRecord>();
        const auto y = b.recordAs<GenericRecord>();
        if (x && y)
            return x->typeId == y->typeId && sameFields(x->fields, y->fields);
        // One generic record beside one note, or a record of a third class, leaves a null pointer
        // here and counts as different.
        const auto n = a.recordAs<Note>();
        const auto m = b.recordAs<Note>();
        if (!n || !m)
            return false;
        return n->title == m->title && n->tags == m->tags && n->size == m->size
            && sameContent(BoxValue(n->reply), BoxValue(m->reply));
    }
    // NaN is not equal to itself under ==, so it needs a test of its own.
    if (a.real() && std::isnan(*a.real()))
        return std::isnan(*b.real());
    return a == b;
}

template <typename T>
T await(QCoro::Task<T> task)
{
    // An error inside the task comes out of this wait as its BoxError, which errorOf relies on.
    return boxtask::wait(std::move(task));
}

// The message of the BoxError that f throws, or an empty string when it throws none.
template <typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const BoxError &error) {
        return error.message();
    }
    return QString();
}

} // namespace boxtest
