#pragma once

// A box: a persistent map from keys to values, held in memory and kept in one append-only log of
// frames on disk.
//
// Durability. A put or delete changes the map at once; its task completes when all of its
// frames went to the data file in one write and, with BoxDurability::Synced (the default), were
// flushed to the disk with fdatasync. So a completed write survives a killed process and, when
// synced, a power loss or OS crash too - the same promise as a commit in a WAL-mode database
// with synchronous=FULL. Buffered drops the flush: a completed write then survives a killed
// process but not a power loss. A failed write truncates the file back to where it was and
// restores the map, so nothing of it stays behind to come back at the next opening.
//
// Ordering. The I/O runs synchronously inside the task (the program has one thread), so the
// writes of a box can never overlap or reorder: frames reach the file in call order.
//
// Opening. Take the exclusive lock first (so two processes never settle the same files), read
// the data file (or, when only a finished compaction file exists, that file) with one read,
// parse every frame, and only when all intact frames were readable change anything on disk:
// remove a leftover compaction file, move a finished one into place, truncate a damaged tail
// (a torn last frame, or everything from the first frame whose checksum fails). An intact frame
// whose value cannot be read fails the opening, naming the key, with the files untouched.
//
// Compaction. When dead entries (superseded values) exceed 60 and 15 % of the live keys, the
// live frames are copied byte for byte, in file order, to the compaction file, which is flushed
// and then renamed over the data file (then the directory is flushed). A crash before the rename
// leaves the old data file, whose compaction file the next opening discards; a crash after it
// leaves the new one.
//
// Memory. Every live value stays in memory in an ordered map from key to {value, frame offset,
// frame length}; records are shared (std::shared_ptr), and get() and values() return those
// same instances. The file's bytes are read once at opening and dropped after parsing.

#include "platform/boxstore/BoxFiles.h"
#include "platform/boxstore/BoxFrames.h"
#include "platform/boxstore/BoxKey.h"
#include "platform/boxstore/BoxValue.h"

#include <QCoroTask>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BoxObject;
class BoxRegistry;

enum class BoxDurability {
    Synced, // a completed write was flushed to the disk
    Buffered, // a completed write is in the OS's hands: safe from a killed process only
};

struct BoxOptions
{
    BoxDurability durability = BoxDurability::Synced;
};

class Box : public std::enable_shared_from_this<Box>
{
    struct Passkey
    {
    };

public:
    // Opens (creating when needed) the box name, lower-cased, in directory. Throws BoxError.
    static std::shared_ptr<Box> open(const QString &directory, const QString &name,
                                     std::shared_ptr<const BoxRegistry> registry, BoxOptions options = {});

    Box(Passkey, QString directory, QString name, std::shared_ptr<const BoxRegistry> registry, BoxOptions options);
    ~Box();
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    // The compaction rule: more than 60 dead entries, and more than 0.15 of the live keys.
    static bool shouldCompact(qint64 deadEntries, qint64 liveEntries);
    static QString dataFileName(const QString &name);
    static QString lockFileName(const QString &name);
    static QString compactionFileName(const QString &name);

    const QString &name() const { return m_name; }
    const QString &directory() const { return m_directory; }
    QString dataFilePath() const;
    bool isOpen() const { return m_open; }

    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    bool containsKey(const BoxKey &key) const;
    // The value under key, or nothing. Records are the box's own instances.
    std::optional<BoxValue> get(const BoxKey &key) const;
    template <typename T>
    std::shared_ptr<T> getRecord(const BoxKey &key) const;
    // In key order: integer keys ascending, then text keys by UTF-16 code units.
    QList<BoxKey> keys() const;
    QList<BoxValue> values() const;
    template <typename T>
    QList<std::shared_ptr<T>> records() const;

    QCoro::Task<> put(BoxKey key, BoxValue value);
    // Several puts as one write: all of them are written, or none.
    QCoro::Task<> putAll(QList<std::pair<BoxKey, BoxValue>> entries);
    QCoro::Task<> remove(BoxKey key);
    QCoro::Task<> removeAll(QList<BoxKey> keys);
    // Compacts now, whatever the rule says.
    QCoro::Task<> compact();
    // Flushes to disk, releases the files and unlinks the records. The box cannot be used again.
    QCoro::Task<> close();

    qint64 deadEntries() const { return m_deadEntries; }
    // Where the next frame goes: the length of the data file.
    qint64 fileLength() const { return m_writeOffset; }

private:
    struct Change
    {
        BoxKey key;
        std::optional<BoxValue> value; // nothing: a deletion
    };

    void openFiles();
    void openDataFile();
    void ensureWritable() const;
    void write(std::vector<Change> changes);
    void checkRecordLinks(const std::vector<Change> &changes) const;
    std::optional<BoxEntry> apply(const Change &change);
    void restore(const std::vector<Change> &changes, std::vector<std::optional<BoxEntry>> &previous);
    void appendToFile(const QByteArray &frames);
    void compactNow();
    void copyLiveFrames(const std::vector<BoxEntry *> &live, QFile &out);
    void closeNow();

    void link(const BoxValue &value, const BoxKey &key);
    void unlink(const BoxValue &value, const BoxKey &key);

    QString m_directory;
    QString m_name;
    std::shared_ptr<const BoxRegistry> m_registry;
    BoxOptions m_options;

    boxfiles::LockFile m_lock;
    QFile m_file;
    qint64 m_writeOffset = 0;
    BoxEntryMap m_entries;
    qint64 m_deadEntries = 0;
    QByteArray m_frames; // reused for every write
    bool m_open = false;
    bool m_compacting = false;
    // Set when the file could not be brought back to a known state; the box then refuses writes.
    QString m_failure;
};

template <typename T>
std::shared_ptr<T> Box::getRecord(const BoxKey &key) const
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second.value.template recordAs<T>();
}

template <typename T>
QList<std::shared_ptr<T>> Box::records() const
{
    QList<std::shared_ptr<T>> result;
    result.reserve(size());
    for (const auto &[key, entry] : m_entries) {
        if (auto r = entry.value.template recordAs<T>())
            result.append(std::move(r));
    }
    return result;
}
