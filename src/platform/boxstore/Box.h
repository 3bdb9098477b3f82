#pragma once

// A box: a persistent map from keys to values, held in memory and kept on disk as an
// append-only log of frames (length, key, value, CRC-32) in the data file "<name>.box".
//
// A completed write. put() and remove() change the map at once; the task completes after all
// frames of the call went to the file in one write and, with BoxDurability::Synced (the
// default), fdatasync returned. A completed write then survives a killed process, an OS crash
// and a power cut - the promise of a commit in a WAL-mode database with synchronous=FULL.
// Buffered skips the flush (survives a killed process only). A failed write truncates the file
// back and restores the map, so none of it comes back later. The I/O runs synchronously inside
// the task, on the thread that uses the box: writes of a box never overlap and land in call order.
// (Only the opening runs elsewhere: BoxStore opens a box on a worker thread and hands it over.)
//
// Opening. Lock "<name>.lock" (flock / LockFileEx), read the data file (or, when only it exists,
// a finished compaction file) and parse every frame (boxframes::scan). Only when every intact
// frame was readable does anything on disk change: a leftover compaction file is removed, a
// finished one moved into place, a damaged tail (a torn last frame, or all from the first bad
// checksum) cut off. The tail is first copied, byte for byte, to "<name>.box.damaged-<UTC time>"
// beside the box and a warning names that file: a flipped bit in the middle of a box costs the
// frames after it for this run, not for good. When the copy cannot be made, the opening fails and nothing is cut. An intact
// frame that cannot be read fails the opening, naming its key, with the files untouched.
//
// Read-only. With BoxOptions::openReadOnlyWhenNotWritable, files that can be read but not
// written (no write permission, a read-only file system) open read-only instead of failing: the
// lock is taken shared on the lock file when there is one, nothing on disk is changed (no
// leftover is moved or removed, damage is skipped where it lies), and writes change the map
// only, for as long as the box is open.
//
// Privacy. The data, lock, compaction and damaged-tail files are made 0600 (an existing data
// or lock file is narrowed at opening), and directories the box creates 0700.
//
// Compaction, when dead entries exceed 60 and 15 % of the live keys: the live frames are copied
// byte for byte, in file order, to "<name>.boxc", which is flushed and renamed over the data file,
// and the directory is flushed. A crash before the rename leaves the old file (the next opening
// drops the compaction file); after it, the new one. A compaction that fails after a write (a
// full disk) is tried again only once the dead entries have doubled, not after every write.
// The copy runs on a worker thread (a second or two at 100,000 messages): the box goes on
// meanwhile, its reads and writes as before, since the data file is only appended to. The copy
// hands its bytes to the disk as it goes (boxfiles::writeBehind), so that a write of the box that
// flushes meanwhile does not wait for hundreds of megabytes of the copy's to be written first. The frames written
// during the copy follow it, as they stand, once it is done; then, on the box's thread, the file
// is renamed and the offsets renumbered (the old file's blocks are freed on a worker, where
// the rename would have spent a second on them at a gigabyte). That last step runs from the event loop as soon as the
// copy ends, or at the next write, compact() or close(), whichever comes first; close() stops a
// copy still running and drops it.
//
// Memory. Every live value stays in an ordered map: key -> {value, frame offset, frame length}.
// Records are std::shared_ptr, and get() and values() hand out those same instances. The texts
// and the records read at opening share a few large blocks (BoxTextArena, BoxRecordPool) instead
// of one allocation each, and the fields an adapter reads as repeated (BoxReader::
// readRepeatedText) share one text per distinct value. The file is read through a window of a
// megabyte, never whole; a large one in parts, each on a thread of its own, with the result of
// a single pass (boxframes::scan). An adapter may leave large texts in the file
// (BoxReader::leaveTextInFile): such a text is read back, its frame's checksum checked, when
// first asked for (BoxStoredText). A write does the same for the texts its adapter writes that
// way (BoxWriter::writeTextLeftInFile): once they are in the file, the adapter is told where
// (BoxAdapter::textsStored), so a record written costs the memory of one read back. Compaction
// updates where those frames lie; a text whose frame was dropped, or whose bytes changed on disk,
// fails with a BoxError instead of reading others.

#include "platform/boxstore/BoxFiles.h"
#include "platform/boxstore/BoxFrames.h"
#include "platform/boxstore/BoxKey.h"
#include "platform/boxstore/BoxValue.h"

#include <QCoroTask>
#include <QFile>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BoxObject;
class BoxRegistry;

// What an opening found damaged and dropped from the data file.
struct BoxRecovery
{
    qint64 droppedBytes = 0;
    // The records the dropped bytes held; at least this many when not exact.
    qint64 droppedRecords = 0;
    bool recordsExact = true;
    // Where the dropped bytes were kept, one file per damaged range; none when the box is
    // read-only: the bytes then stay in the data file as they were, and the records are left
    // out for as long as it is open.
    QStringList savedTo;
    bool isEmpty() const { return droppedBytes == 0; }
};

enum class BoxDurability {
    Synced, // a completed write was flushed to the disk
    Buffered, // a completed write is in the OS's hands: safe from a killed process only
};

struct BoxOptions
{
    BoxDurability durability = BoxDurability::Synced;
    // Runs on the worker thread before a compaction copies anything: a test holds the copy there
    // to use the box while it runs. Empty in the program.
    std::function<void()> beforeCompactionCopy;
    // A box that can be read but not written (a folder or data file without write permission, a
    // read-only file system) opens read-only instead of failing: see Box::isReadOnly.
    bool openReadOnlyWhenNotWritable = false;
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
    // Opened from files it cannot write (BoxOptions::openReadOnlyWhenNotWritable). Nothing on
    // disk changes while it is open: writes change the map only, so they last until it closes,
    // compact() fails, and damage found at opening is left out without being cut or copied.
    bool isReadOnly() const { return m_readOnly; }
    // What refused the write access, for a read-only box.
    const QString &readOnlyReason() const { return m_readOnlyReason; }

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
    // Compacts now, whatever the rule says (after waiting for a compaction already running), and
    // completes once the compacted file has replaced the data file. Throws BoxError.
    QCoro::Task<> compact();
    // A compaction is copying, or has copied and waits to take the data file's place.
    bool isCompacting() const { return m_compaction != nullptr; }
    // Flushes to disk, releases the files and unlinks the records. The box cannot be used again.
    QCoro::Task<> close();

    // The frame of length bytes at offset, read back from the data file and checked (its length
    // and checksum). Throws BoxError. For texts left in the file (BoxStoredText).
    QByteArray readFrame(qint64 offset, quint32 length) const;

    // What the opening dropped as damaged; empty for an intact file.
    const BoxRecovery &recovery() const { return m_recovery; }

    qint64 deadEntries() const { return m_deadEntries; }
    // Raised by every write (put, remove and their batches): what was read from the box earlier
    // is still current while the revision is the same.
    quint64 revision() const { return m_revision; }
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
    // Opens the data file, or when it cannot be written and options allow, opens it read-only.
    void openDataFileOrReadOnly();
    // Copies length bytes of the data file from offset from to a new side file; returns its path.
    QString saveDamaged(qint64 from, qint64 length);
    // Keeps the damaged ranges of scan aside and drops them from the data file (scan's offsets
    // follow). Throws BoxError, with the data file as it was.
    void setDamageAside(BoxLogScan &scan);
    void ensureWritable() const;
    void write(std::vector<Change> changes);
    // After a write reached the file: the texts its records left there (m_placed, placedFrom[i]
    // to placedFrom[i + 1] for changes[i]) are handed to their adapters where they now lie.
    void handOverPlacedTexts(const std::vector<Change> &changes, const std::vector<quint32> &lengths,
                             const std::vector<std::size_t> &placedFrom, qint64 start);
    void checkRecordLinks(const std::vector<Change> &changes) const;
    // A record whose frame dies reads its texts left there first (BoxAdapter::textsLeavingFile).
    void bringTextsIntoMemory(const BoxValue &value) const;
    std::optional<BoxEntry> apply(const Change &change);
    void restore(const std::vector<Change> &changes, std::vector<std::optional<BoxEntry>> &previous);
    void appendToFile(const QByteArray &frames);
    struct Compaction;
    // Takes the live frames as they stand and starts copying them on a worker thread.
    void startCompaction();
    // Once the copy has ended: the frames written since follow it, the file takes the data
    // file's place and the offsets are renumbered. Throws BoxError when the copy or this failed.
    void finishCompaction(bool fromItsWatcher = false);
    void finishCompactionIfCopied();
    // Stops a copy still running and drops what it wrote.
    void abandonCompaction();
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
    quint64 m_revision = 0;
    BoxRecovery m_recovery;
    QByteArray m_frames; // reused for every write
    std::vector<BoxPlacedText> m_placed; // the texts of a write's records left in the file, reused
    // Frames of replaced or deleted entries that texts may still point into: the next compaction
    // drops them, and those texts then fail to read instead of reading other bytes.
    std::vector<std::shared_ptr<BoxFrameRef>> m_deadFrames;
    bool m_open = false;
    bool m_readOnly = false;
    QString m_readOnlyReason;
    std::shared_ptr<Compaction> m_compaction; // the one running, if any
    // Dead entries needed before the next automatic compaction after one failed.
    qint64 m_compactionRetryAt = 0;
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
