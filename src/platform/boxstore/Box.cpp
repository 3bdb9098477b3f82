#include "platform/boxstore/Box.h"

#include "platform/boxstore/BoxAdapter.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFormat.h"
#include "platform/boxstore/BoxLogging.h"
#include "platform/boxstore/BoxObject.h"
#include "platform/boxstore/BoxRegistry.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <unordered_map>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcBoxStore, "ostrel.store")

namespace {

constexpr qsizetype kInitialFrameBuffer = 4096;
constexpr quint32 kMinFrameLengthForRead = quint32(boxformat::kMinFrameLength);
constexpr qint64 kCompactionChunk = 64000;
// How much of the compaction file may wait in the page cache, at most twice this: a box's flush
// during the copy may have to write it out first.
constexpr qint64 kWriteBehindChunk = 1 << 20;

void checkName(const QString &name)
{
    const bool bad = name.isEmpty() || name == u"." || name == u".." || name.contains(u'/')
        || name.contains(u'\\') || name.contains(QChar(0));
    if (bad)
        throw BoxError(QStringLiteral("\"%1\" cannot name a box: it must be a plain file name.").arg(name));
}

// Writes all of bytes at offset; the error text, or an empty one. On Unix a positioned write
// does it in one call where a seek and a write would take two: this runs once per put.
QString writeAt(QFile &file, qint64 offset, QByteArrayView bytes)
{
#if defined(Q_OS_UNIX)
    const int fd = file.handle();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return qt_error_string(errno);
        }
        done += written;
    }
    return {};
#else
    if (!file.seek(offset) || file.write(bytes.data(), bytes.size()) != bytes.size())
        return file.errorString();
    return {};
#endif
}

// Reads length bytes at offset into buffer; the error text, or an empty one.
QString readAt(QFile &file, qint64 offset, char *buffer, qint64 length)
{
#if defined(Q_OS_UNIX)
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(file.handle(), buffer + done, size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return qt_error_string(errno);
        if (got == 0)
            return QStringLiteral("Unexpected EOF.");
        done += got;
    }
    return {};
#else
    if (!file.seek(offset))
        return file.errorString();
    const qint64 got = file.read(buffer, length);
    if (got < 0)
        return file.errorString();
    return got == length ? QString() : QStringLiteral("Unexpected EOF.");
#endif
}

} // namespace

// One compaction: what it copies, on a worker, and what the box needs to take its result.
struct Box::Compaction
{
    struct Frame
    {
        qint64 from; // in the data file
        quint32 length;
        qint64 to; // in the compaction file
    };
    // The live frames when it started, in file order once the worker has sorted them; the box's
    // thread reads them, and what follows, only after the copy has finished.
    std::vector<Frame> frames;
    // The same frames in the order of their keys, as the box's map holds them: where each lay and
    // where it lies now. The renumbering walks them beside the map, with no search per entry.
    std::vector<qint64> fromInKeyOrder;
    std::vector<qint64> toInKeyOrder;
    qint64 copiedEnd = 0; // the data file's length when it started: later frames follow as they are
    qint64 copiedLength = 0; // what the frames take in the compaction file
    qint64 deadAtStart = 0;
    QString dataPath;
    QString compactionPath;
    std::function<void()> beforeCopy;
    std::atomic<bool> stop{false};
    QFuture<QString> copy; // an error text, or an empty one
    std::unique_ptr<QFutureWatcher<QString>> watcher;

    // Where a frame of the data file lies in the compaction file; -1 for one it dropped.
    qint64 newOffset(qint64 from) const
    {
        if (from >= copiedEnd)
            return from - copiedEnd + copiedLength;
        const auto it = std::lower_bound(frames.begin(), frames.end(), from,
                                         [](const Frame &frame, qint64 offset) { return frame.from < offset; });
        return it != frames.end() && it->from == from ? it->to : -1;
    }

    // On the worker: reads the data file front to back through one window and writes through one
    // buffer, so a box of many small frames costs a read and a write per 64,000 bytes, not per
    // frame. Its own handles: the box goes on appending to the data file meanwhile.
    // Sorting the frames into file order is left to it too: at 100,000 frames that alone would
    // hold the box's thread for several milliseconds.
    QString run()
    {
        fromInKeyOrder.reserve(frames.size());
        for (const Frame &frame : frames)
            fromInKeyOrder.push_back(frame.from);
        std::sort(frames.begin(), frames.end(), [](const Frame &a, const Frame &b) { return a.from < b.from; });
        qint64 to = 0;
        for (Frame &frame : frames) {
            frame.to = to;
            to += frame.length;
        }
        copiedLength = to;
        toInKeyOrder.reserve(fromInKeyOrder.size());
        for (const qint64 from : fromInKeyOrder)
            toInKeyOrder.push_back(newOffset(from));
        if (beforeCopy)
            beforeCopy();
        QFile in(dataPath);
        QFile out(compactionPath);
        const auto fail = [&](const QString &why) {
            out.close();
            QFile::remove(compactionPath);
            return QStringLiteral("Could not compact box: %1").arg(why);
        };
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return fail(in.errorString());
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, boxfiles::kPrivateFile))
            return fail(out.errorString());
        try {
            boxfiles::makePrivate(out); // the file that becomes the data file
            QByteArray window(kCompactionChunk, Qt::Uninitialized);
            qint64 windowStart = 0;
            qint64 windowSize = 0;
            QByteArray output;
            output.reserve(kCompactionChunk);
            qint64 written = 0;
            // What was handed to the disk: the box's own flushes meanwhile wait for little of it.
            qint64 previousStart = 0;
            qint64 writtenBehind = 0;
            const auto flush = [&] {
                // A positioned write says why it failed (a full disk), where QFile says "Unknown error".
                if (const QString error = writeAt(out, written, output); !error.isEmpty())
                    throw BoxError(error);
                written += output.size();
                output.resize(0);
                if (written - writtenBehind >= kWriteBehindChunk) {
                    boxfiles::writeBehind(out, previousStart, writtenBehind, written - writtenBehind);
                    previousStart = writtenBehind;
                    writtenBehind = written;
                }
            };
            for (const Frame &frame : frames) {
                qint64 position = frame.from;
                const qint64 end = frame.from + frame.length;
                while (position < end) {
                    if (position < windowStart || position >= windowStart + windowSize) {
                        if (stop.load(std::memory_order_relaxed))
                            return fail(QStringLiteral("the box was closed"));
                        windowSize = std::min(kCompactionChunk, copiedEnd - position);
                        if (const QString error = readAt(in, position, window.data(), windowSize); !error.isEmpty())
                            throw BoxError(error);
                        windowStart = position;
                    }
                    const qint64 available = std::min(end, windowStart + windowSize) - position;
                    output.append(window.constData() + (position - windowStart), available);
                    position += available;
                    if (output.size() >= kCompactionChunk)
                        flush();
                }
            }
            flush();
            boxfiles::syncFile(out);
        } catch (const BoxError &error) {
            return fail(error.message());
        }
        return {};
    }
};

std::shared_ptr<Box> Box::open(const QString &directory, const QString &name,
                               std::shared_ptr<const BoxRegistry> registry, BoxOptions options)
{
    const QString boxName = name.toLower();
    checkName(boxName);
    // cleanPath also drops a trailing separator.
    const QString dir = QDir::cleanPath(directory);
    boxfiles::makeDirectory(dir);
    auto box = std::make_shared<Box>(Passkey(), dir, boxName, std::move(registry), options);
    box->openFiles();
    return box;
}

Box::Box(Passkey, QString directory, QString name, std::shared_ptr<const BoxRegistry> registry, BoxOptions options)
    : m_directory(std::move(directory))
    , m_name(std::move(name))
    , m_registry(std::move(registry))
    , m_options(options)
{
    m_frames.reserve(kInitialFrameBuffer);
}

Box::~Box()
{
    closeNow();
}

bool Box::shouldCompact(qint64 deadEntries, qint64 liveEntries)
{
    // With no live key left the ratio is unbounded: any dead entry beyond 60 is worth dropping.
    return deadEntries > 60 && (liveEntries == 0 || double(deadEntries) / double(liveEntries) > 0.15);
}

QString Box::dataFileName(const QString &name)
{
    return name.toLower() + boxformat::dataExtension();
}

QString Box::lockFileName(const QString &name)
{
    return name.toLower() + boxformat::lockExtension();
}

QString Box::compactionFileName(const QString &name)
{
    return dataFileName(name) + boxformat::compactionSuffix();
}

QString Box::dataFilePath() const
{
    return m_directory + u'/' + dataFileName(m_name);
}

void Box::openDataFile()
{
    m_file.setFileName(dataFilePath());
    // One handle for reading and appending: every write says where it goes, so nothing depends
    // on a shared file position.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered, boxfiles::kPrivateFile)) {
        throw BoxError(QStringLiteral("Cannot open the data file of box \"%1\": %2").arg(m_name, m_file.errorString()));
    }
    try {
        boxfiles::makePrivate(m_file); // a file from an older version may be open to others
    } catch (...) {
        m_file.close();
        throw;
    }
}

void Box::openDataFileOrReadOnly()
{
    try {
        openDataFile();
    } catch (const BoxError &error) {
        if (!m_options.openReadOnlyWhenNotWritable)
            throw;
        m_file.setFileName(dataFilePath());
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw;
        m_readOnly = true;
        m_readOnlyReason = error.message();
    }
}

QString Box::saveDamaged(qint64 from, qint64 length)
{
    const QString base = dataFilePath() + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = base;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + u'-' + QString::number(n);
    QByteArray bytes;
    if (m_file.seek(from))
        bytes = m_file.read(length);
    if (bytes.size() != length) {
        throw BoxError(QStringLiteral("Cannot read the damaged part of box \"%1\": %2")
                           .arg(m_name, m_file.errorString()));
    }
    try {
        boxfiles::writeNewFile(path, bytes);
    } catch (const BoxError &error) {
        throw BoxError(QStringLiteral("Cannot keep the damaged part of box \"%1\", so it stays as it is: %2")
                           .arg(m_name, error.message()));
    }
    boxfiles::syncDirectory(m_directory);
    return path;
}

void Box::setDamageAside(BoxLogScan &scan)
{
    qCWarning(lcBoxStore).noquote() << "Recovering corrupted box.";
    // One flipped bit must lose neither the frames after it nor, for good, its own: the damaged
    // bytes are kept aside, byte for byte, and the file goes on from the next whole frames.
    m_recovery = BoxRecovery();
    for (const BoxDamagedRange &range : scan.skipped) {
        // A read-only box cannot cut them, so they stay where they are, as they are, and are
        // only skipped while it is open.
        const QString saved = m_readOnly ? QString() : saveDamaged(range.offset, range.length);
        m_recovery.droppedBytes += range.length;
        m_recovery.droppedRecords += range.records;
        m_recovery.recordsExact = m_recovery.recordsExact && range.recordsExact;
        if (!m_readOnly)
            m_recovery.savedTo.append(saved);
        qCWarning(lcBoxStore).noquote()
            << QStringLiteral("Box \"%1\": dropped %2 bytes from offset %3 (%4); %5. They held %6%7.")
                   .arg(m_name)
                   .arg(range.length)
                   .arg(range.offset)
                   .arg(describeDamage(range.damage),
                        m_readOnly ? QStringLiteral("they stay in the read-only data file")
                                   : QStringLiteral("they were saved to %1").arg(saved),
                        range.recordsExact ? QString() : QStringLiteral("at least "),
                        range.records == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(range.records));
    }
    if (m_readOnly)
        return;

    const BoxDamagedRange &last = scan.skipped.back();
    if (scan.skipped.size() == 1 && last.offset + last.length == m_file.size()) {
        // Only a tail: cut it off.
        if (!m_file.resize(scan.validLength)) {
            throw BoxError(QStringLiteral("Cannot drop the damaged tail of box \"%1\": %2")
                               .arg(m_name, m_file.errorString()));
        }
        return;
    }

    // Damage in the middle: the whole frames around it make the new file, which takes the data
    // file's place in one step, as a compaction does. A crash before that leaves the old file,
    // which the next opening recovers again.
    const QString compactionPath = m_directory + u'/' + compactionFileName(m_name);
    const qint64 size = m_file.size();
    {
        QFile out(compactionPath);
        try {
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, boxfiles::kPrivateFile))
                throw BoxError(out.errorString());
            boxfiles::makePrivate(out);
            qint64 from = 0;
            QByteArray chunk;
            const auto copy = [&](qint64 begin, qint64 end) {
                for (qint64 at = begin; at < end;) {
                    const qint64 length = std::min(kCompactionChunk, end - at);
                    chunk.resize(qsizetype(length));
                    QString error = readAt(m_file, at, chunk.data(), length);
                    if (error.isEmpty() && out.write(chunk) != length)
                        error = out.errorString();
                    if (!error.isEmpty())
                        throw BoxError(error);
                    at += length;
                }
            };
            for (const BoxDamagedRange &range : scan.skipped) {
                copy(from, range.offset);
                from = range.offset + range.length;
            }
            copy(from, size);
            boxfiles::syncFile(out);
            out.close();
        } catch (const BoxError &error) {
            out.close();
            QFile::remove(compactionPath);
            throw BoxError(QStringLiteral("Cannot drop the damaged parts of box \"%1\": %2").arg(m_name, error.message()));
        }
    }
    m_file.close();
    boxfiles::replaceFile(compactionPath, dataFilePath());
    boxfiles::syncDirectory(m_directory);
    openDataFile();

    const auto newOffset = [&](qint64 offset) {
        qint64 skippedBefore = 0;
        for (const BoxDamagedRange &range : scan.skipped) {
            if (range.offset >= offset)
                break;
            skippedBefore += range.length;
        }
        return offset - skippedBefore;
    };
    for (auto &[key, entry] : scan.entries) {
        entry.offset = newOffset(entry.offset);
        if (entry.frame)
            entry.frame->offset = entry.offset;
    }
}

void Box::openFiles()
{
    const QString dataPath = dataFilePath();
    const QString compactionPath = m_directory + u'/' + compactionFileName(m_name);
    m_lock = boxfiles::LockFile::acquire(m_directory + u'/' + lockFileName(m_name), m_name,
                                         m_options.openReadOnlyWhenNotWritable);
    if (m_lock.isReadOnly()) {
        m_readOnly = true;
        m_readOnlyReason = QStringLiteral("The folder %1 cannot be written: %2").arg(m_directory, m_lock.readOnlyReason());
    }
    try {
        const bool dataExists = QFileInfo::exists(dataPath);
        const bool compactionExists = QFileInfo::exists(compactionPath);

        BoxLogScan scan;
        {
            QFile compacted(compactionPath);
            QFile *source = nullptr;
            if (dataExists) {
                if (m_readOnly) {
                    m_file.setFileName(dataPath);
                    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                        throw BoxError(QStringLiteral("Cannot read %1: %2").arg(dataPath, m_file.errorString()));
                } else {
                    openDataFileOrReadOnly();
                }
                source = &m_file;
            } else if (compactionExists && m_readOnly) {
                // A finished compaction that was never moved into place: it is the box, read where it is.
                m_file.setFileName(compactionPath);
                if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                    throw BoxError(QStringLiteral("Cannot read %1: %2").arg(compactionPath, m_file.errorString()));
                source = &m_file;
            } else if (compactionExists) {
                if (!compacted.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                    throw BoxError(QStringLiteral("Cannot read %1: %2").arg(compactionPath, compacted.errorString()));
                source = &compacted;
            }
            try {
                if (source)
                    scan = boxframes::scanSkippingDamage(*source, *m_registry, weak_from_this());
            } catch (const BoxError &error) {
                throw BoxError(QStringLiteral("Cannot open box \"%1\": %2").arg(m_name, error.message()));
            }
        } // the compaction file is closed before it may be moved

        if (m_readOnly) {
            qCWarning(lcBoxStore).noquote()
                << QStringLiteral("Box \"%1\" is open read-only; changes last until it closes. %2")
                       .arg(m_name, m_readOnlyReason);
            if (!scan.skipped.empty())
                setDamageAside(scan);
            m_writeOffset = m_file.isOpen() ? m_file.size() : 0;
            m_deadEntries = scan.deadEntries;
            m_entries = std::move(scan.entries);
        }
        // Everything was readable: now the files may change.
        else if (dataExists && compactionExists) {
            // A compaction that never reached its rename: the data file is still the whole truth.
            if (!QFile::remove(compactionPath))
                qCWarning(lcBoxStore).noquote() << "Cannot remove the unfinished compaction file" << compactionPath;
        } else if (compactionExists) {
            qCInfo(lcBoxStore).noquote() << "Restoring compacted file.";
            boxfiles::replaceFile(compactionPath, dataPath);
        }
        if (!m_readOnly) {
            if (!m_file.isOpen()) {
                openDataFile();
                boxfiles::syncDirectory(m_directory);
            }
            if (!scan.skipped.empty())
                setDamageAside(scan);
            m_writeOffset = scan.skipped.empty() ? scan.validLength : m_file.size();
            m_deadEntries = scan.deadEntries;
            m_entries = std::move(scan.entries);
        }
    } catch (...) {
        m_file.close();
        // A lock file that was there before stays (it was empty anyway): a failed opening leaves
        // the directory as it found it.
        m_lock.release(m_lock.createdFile());
        throw;
    }
    m_open = true;
    for (const auto &[key, entry] : m_entries)
        link(entry.value, key);
}

QByteArray Box::readFrame(qint64 offset, quint32 length) const
{
    const auto fail = [&](const QString &why) {
        return BoxError(QStringLiteral("Box \"%1\": the frame at offset %2 cannot be read back: %3")
                            .arg(m_name)
                            .arg(offset)
                            .arg(why));
    };
    if (!m_open)
        throw BoxError(QStringLiteral("Box \"%1\" is closed.").arg(m_name));
    if (length < kMinFrameLengthForRead || offset < 0 || offset + length > m_writeOffset)
        throw fail(QStringLiteral("it lies outside the file"));
    QByteArray frame(qsizetype(length), Qt::Uninitialized);
#if defined(Q_OS_UNIX)
    qsizetype done = 0;
    while (done < frame.size()) {
        const ssize_t got = ::pread(m_file.handle(), frame.data() + done, size_t(frame.size() - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw fail(qt_error_string(errno));
        if (got == 0)
            throw fail(QStringLiteral("the file ends before it"));
        done += got;
    }
#else
    auto &file = const_cast<QFile &>(m_file);
    if (!file.seek(offset) || file.read(frame.data(), length) != qint64(length))
        throw fail(file.errorString());
#endif
    const QByteArrayView bytes(frame);
    if (qFromLittleEndian<quint32>(frame.constData()) != length)
        throw fail(QStringLiteral("its length changed"));
    if (boxframes::checksum(bytes.first(length - boxformat::kChecksumSize))
        != qFromLittleEndian<quint32>(frame.constData() + length - boxformat::kChecksumSize))
        throw fail(QStringLiteral("checksum mismatch"));
    return frame;
}

bool Box::containsKey(const BoxKey &key) const
{
    return m_entries.find(key) != m_entries.end();
}

std::optional<BoxValue> Box::get(const BoxKey &key) const
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second.value;
}

QList<BoxKey> Box::keys() const
{
    QList<BoxKey> result;
    result.reserve(size());
    for (const auto &entry : m_entries)
        result.append(entry.first);
    return result;
}

QList<BoxValue> Box::values() const
{
    QList<BoxValue> result;
    result.reserve(size());
    for (const auto &entry : m_entries)
        result.append(entry.second.value);
    return result;
}

QCoro::Task<> Box::put(BoxKey key, BoxValue value)
{
    std::vector<Change> changes;
    changes.push_back(Change{std::move(key), std::move(value)});
    write(std::move(changes));
    co_return;
}

QCoro::Task<> Box::putAll(QList<std::pair<BoxKey, BoxValue>> entries)
{
    std::vector<Change> changes;
    changes.reserve(size_t(entries.size()));
    for (auto &[key, value] : entries)
        changes.push_back(Change{std::move(key), std::move(value)});
    write(std::move(changes));
    co_return;
}

QCoro::Task<> Box::remove(BoxKey key)
{
    std::vector<Change> changes;
    changes.push_back(Change{std::move(key), std::nullopt});
    write(std::move(changes));
    co_return;
}

QCoro::Task<> Box::removeAll(QList<BoxKey> keys)
{
    std::vector<Change> changes;
    changes.reserve(size_t(keys.size()));
    for (BoxKey &key : keys)
        changes.push_back(Change{std::move(key), std::nullopt});
    write(std::move(changes));
    co_return;
}

QCoro::Task<> Box::compact()
{
    const auto self = shared_from_this();
    ensureWritable();
    if (m_readOnly)
        throw BoxError(QStringLiteral("Box \"%1\" is read-only: it cannot be compacted. %2").arg(m_name, m_readOnlyReason));
    if (m_compaction) {
        // The running one was planned from an older state: let it end, then compact from now.
        const auto running = m_compaction;
        co_await qCoro(running->copy).waitForFinished();
        if (m_compaction == running) {
            try {
                finishCompaction();
            } catch (const BoxError &error) {
                qCWarning(lcBoxStore).noquote() << error.message();
            }
        }
        ensureWritable();
    }
    startCompaction();
    const auto mine = m_compaction;
    co_await qCoro(mine->copy).waitForFinished();
    if (m_compaction != mine) {
        // Finished meanwhile by a write (or dropped by close): its outcome is in the box's state.
        ensureWritable();
        co_return;
    }
    finishCompaction();
}

QCoro::Task<> Box::close()
{
    closeNow();
    co_return;
}

void Box::ensureWritable() const
{
    if (!m_open)
        throw BoxError(QStringLiteral("Box \"%1\" is closed.").arg(m_name));
    if (!m_failure.isEmpty())
        throw BoxError(QStringLiteral("Box \"%1\" must be reopened: %2").arg(m_name, m_failure));
}

void Box::write(std::vector<Change> changes)
{
    ensureWritable();
    if (changes.empty())
        return;
    finishCompactionIfCopied();
    ensureWritable();
    ++m_revision;

    // Everything that can refuse the write runs before the map changes: keys, links, encoding.
    checkRecordLinks(changes);
    m_frames.resize(0);
    m_placed.clear();
    std::vector<quint32> lengths;
    lengths.reserve(changes.size());
    // Where each change's texts left in the file begin in m_placed; the last entry ends them.
    std::vector<std::size_t> placedFrom;
    placedFrom.reserve(changes.size() + 1);
    for (const Change &change : changes) {
        placedFrom.push_back(m_placed.size());
        lengths.push_back(
            boxframes::append(m_frames, change.key, change.value ? &*change.value : nullptr, *m_registry, &m_placed));
    }
    placedFrom.push_back(m_placed.size());

    std::vector<std::optional<BoxEntry>> previous;
    previous.reserve(changes.size());
    for (const Change &change : changes)
        previous.push_back(apply(change));
    if (m_readOnly)
        return; // the map is all that can change

    const qint64 start = m_writeOffset;
    try {
        appendToFile(m_frames);
    } catch (...) {
        restore(changes, previous);
        throw;
    }

    qint64 offset = start;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].value) {
            // A later change of the same key in this write may have removed or replaced it.
            const auto it = m_entries.find(changes[i].key);
            if (it != m_entries.end()) {
                it->second.offset = offset;
                it->second.length = lengths[i];
            }
        }
        offset += lengths[i];
    }
    if (!m_placed.empty())
        handOverPlacedTexts(changes, lengths, placedFrom, start);

    if (!m_compaction && m_deadEntries >= m_compactionRetryAt && shouldCompact(m_deadEntries, size()))
        startCompaction();
}

void Box::handOverPlacedTexts(const std::vector<Change> &changes, const std::vector<quint32> &lengths,
                              const std::vector<std::size_t> &placedFrom, qint64 start)
{
    qint64 offset = start;
    qsizetype frameStart = 0; // in m_frames
    std::vector<BoxStoredText> texts;
    for (size_t i = 0; i < changes.size(); offset += lengths[i], frameStart += lengths[i], ++i) {
        const std::size_t first = placedFrom[i];
        const std::size_t end = placedFrom[i + 1];
        if (first == end)
            continue;
        // Only the frame that holds the key's value now: one replaced later in the same write is
        // dead already, and its record is not the key's any more.
        const auto it = m_entries.find(changes[i].key);
        if (it == m_entries.end() || it->second.offset != offset)
            continue;
        BoxEntry &entry = it->second;
        // The same shared place as an opening gives the frame's texts, so compaction moves these too.
        entry.frame = std::make_shared<BoxFrameRef>(BoxFrameRef{weak_from_this(), offset, entry.length});
        // Each record's texts in the order it wrote them; a nested record's come apart from its
        // parent's, wherever they were written between them.
        for (std::size_t p = first; p < end; ++p) {
            const BoxObject *record = m_placed[p].record;
            if (!record)
                continue;
            texts.clear();
            for (std::size_t q = p; q < end; ++q) {
                BoxPlacedText &placed = m_placed[q];
                if (placed.record != record)
                    continue;
                texts.emplace_back(entry.frame, quint32(placed.at - frameStart), placed.size);
                placed.record = nullptr;
            }
            if (const BoxAdapter *adapter = m_registry->adapterFor(*record))
                adapter->textsStored(*record, texts);
        }
    }
}

void Box::checkRecordLinks(const std::vector<Change> &changes) const
{
    std::unordered_map<const BoxObject *, const BoxKey *> seen;
    for (const Change &change : changes) {
        if (!change.value)
            continue;
        const auto *record = change.value->record();
        if (!record)
            continue;
        const BoxObject *object = record->get();
        const auto linkedBox = object->m_box.lock();
        const bool linkedHere = linkedBox.get() == this && object->m_key == change.key;
        const bool linkedElsewhere = object->isInBox() && !linkedHere;
        const auto [it, first] = seen.emplace(object, &change.key);
        if (linkedElsewhere || (!first && *it->second != change.key)) {
            const QString where = linkedElsewhere ? object->m_key->toDisplayString() : it->second->toDisplayString();
            const QString box = linkedElsewhere ? linkedBox->name() : m_name;
            throw BoxError(QStringLiteral("This record is already stored under key %1 in box \"%2\"; it cannot be "
                                          "stored under key %3 as well.")
                               .arg(where, box, change.key.toDisplayString()));
        }
    }
}

std::optional<BoxEntry> Box::apply(const Change &change)
{
    const auto it = m_entries.find(change.key);
    std::optional<BoxEntry> previous;
    if (it != m_entries.end()) {
        previous = it->second;
        ++m_deadEntries;
        unlink(it->second.value, change.key);
        if (it->second.frame) {
            bringTextsIntoMemory(it->second.value);
            m_deadFrames.push_back(std::exchange(it->second.frame, nullptr));
        }
        if (change.value)
            it->second.value = *change.value;
        else
            m_entries.erase(it);
    } else if (change.value) {
        m_entries.emplace(change.key, BoxEntry{*change.value, 0, 0});
    }
    if (change.value)
        link(*change.value, change.key);
    return previous;
}

void Box::bringTextsIntoMemory(const BoxValue &value) const
{
    const auto *record = value.record();
    if (!record)
        return;
    const BoxAdapter *adapter = m_registry->adapterFor(**record);
    if (!adapter)
        return;
    try {
        adapter->textsLeavingFile(**record);
    } catch (const BoxError &error) {
        qCWarning(lcBoxStore).noquote() << QStringLiteral("Box \"%1\": a record leaving its key could not read its texts back: %2")
                                               .arg(m_name, error.message());
    }
}

void Box::restore(const std::vector<Change> &changes, std::vector<std::optional<BoxEntry>> &previous)
{
    // Undo in reverse, so a key changed twice in one write ends up as before the first change.
    for (size_t i = changes.size(); i-- > 0;) {
        const BoxKey &key = changes[i].key;
        const auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            unlink(it->second.value, key);
            m_entries.erase(it);
        }
        if (previous[i]) {
            link(previous[i]->value, key);
            m_entries.emplace(key, std::move(*previous[i]));
        }
    }
}

void Box::appendToFile(const QByteArray &frames)
{
    QString error = writeAt(m_file, m_writeOffset, frames);
    if (error.isEmpty() && m_options.durability == BoxDurability::Synced) {
        try {
            boxfiles::syncFile(m_file);
        } catch (const BoxError &syncError) {
            error = syncError.message();
        }
    }
    if (error.isEmpty()) {
        m_writeOffset += frames.size();
        return;
    }
    // Whatever part of the frames reached the file must not come back at the next opening, nor
    // sit between the frames of later writes.
    if (!m_file.resize(m_writeOffset))
        m_failure = QStringLiteral("a failed write could not be undone: %1").arg(m_file.errorString());
    throw BoxError(QStringLiteral("Cannot write to box \"%1\": %2").arg(m_name, error));
}

void Box::startCompaction()
{
    auto compaction = std::make_shared<Compaction>();
    compaction->frames.reserve(m_entries.size());
    for (const auto &[key, entry] : m_entries)
        compaction->frames.push_back(Compaction::Frame{entry.offset, entry.length, 0});
    compaction->copiedEnd = m_writeOffset;
    compaction->deadAtStart = m_deadEntries;
    compaction->dataPath = dataFilePath();
    compaction->compactionPath = m_directory + u'/' + compactionFileName(m_name);
    compaction->beforeCopy = m_options.beforeCompactionCopy;
    compaction->copy = QtConcurrent::run([compaction] { return compaction->run(); });
    m_compaction = compaction;

    // The rest runs on this thread, from its event loop, as soon as the copy ends.
    compaction->watcher = std::make_unique<QFutureWatcher<QString>>();
    QObject::connect(compaction->watcher.get(), &QFutureWatcher<QString>::finished, compaction->watcher.get(),
                     [weak = weak_from_this(), mine = std::weak_ptr<Compaction>(compaction)] {
                         const auto box = weak.lock();
                         const auto current = mine.lock();
                         // Finished already by a write or compact(), or dropped by close().
                         if (!box || !current || box->m_compaction != current)
                             return;
                         try {
                             box->finishCompaction(true);
                         } catch (const BoxError &) {
                             // Said by finishCompaction; the box goes on with its old file.
                         }
                     });
    compaction->watcher->setFuture(compaction->copy);
}

void Box::finishCompactionIfCopied()
{
    if (!m_compaction || !m_compaction->copy.isFinished())
        return;
    try {
        finishCompaction();
    } catch (const BoxError &) {
        // Said by finishCompaction; the write goes on.
    }
}

void Box::finishCompaction(bool fromItsWatcher)
{
    const auto compaction = std::exchange(m_compaction, nullptr);
    Q_ASSERT(compaction && compaction->copy.isFinished());
    // From its own signal the watcher may not be deleted at once; elsewhere it must be, since no
    // event loop may run again to delete it later (a tool that ends after compact()).
    if (fromItsWatcher)
        compaction->watcher.release()->deleteLater();
    else
        compaction->watcher.reset();
    const auto failed = [&](const QString &why) {
        QFile::remove(compaction->compactionPath);
        // The box is safe with its old file. Trying again after every write would copy the whole
        // box each time for nothing (a full disk stays full): wait until twice as many dead entries.
        m_compactionRetryAt = 2 * m_deadEntries;
        qCWarning(lcBoxStore).noquote()
            << QStringLiteral("%1 The next try waits for %2 dead entries.").arg(why).arg(m_compactionRetryAt);
        return BoxError(why);
    };
    if (const QString error = compaction->copy.result(); !error.isEmpty())
        throw failed(error);
    if (!m_open || !m_failure.isEmpty())
        throw failed(QStringLiteral("Could not compact box: it cannot be written."));

    // What was written during the copy follows it as it stands: frames that replace or delete
    // copied ones replace or delete them at the next opening just as they do now.
    {
        QFile out(compaction->compactionPath);
        if (!out.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            throw failed(QStringLiteral("Could not compact box: %1").arg(out.errorString()));
        try {
            QByteArray chunk(kCompactionChunk, Qt::Uninitialized);
            for (qint64 from = compaction->copiedEnd; from < m_writeOffset;) {
                const qint64 length = std::min(kCompactionChunk, m_writeOffset - from);
                QString error = readAt(m_file, from, chunk.data(), length);
                if (error.isEmpty()) {
                    error = writeAt(out, from - compaction->copiedEnd + compaction->copiedLength,
                                    QByteArrayView(chunk.constData(), length));
                }
                if (!error.isEmpty())
                    throw BoxError(QStringLiteral("Could not compact box: %1").arg(error));
                from += length;
            }
            boxfiles::syncFile(out);
        } catch (const BoxError &error) {
            out.close();
            throw failed(error.message());
        }
    }

    // The old file's blocks are freed on a worker, not in the rename (a second at a gigabyte).
    const int oldContents = boxfiles::holdContents(m_file);
    m_file.close();
    try {
        boxfiles::replaceFile(compaction->compactionPath, dataFilePath());
    } catch (const BoxError &error) {
        boxfiles::releaseInBackground(oldContents);
        try {
            openDataFile();
        } catch (const BoxError &reopenError) {
            m_failure = reopenError.message();
        }
        throw failed(error.message());
    }
    boxfiles::releaseInBackground(oldContents);
    boxfiles::syncDirectory(m_directory);
    try {
        openDataFile();
    } catch (const BoxError &error) {
        m_failure = error.message();
        throw;
    }

    // Texts left in dropped frames fail from now on; the others follow their frames.
    // An entry below copiedEnd is the one its key had when the copy started (writes only append),
    // so it is found further on in the key order than the one before it; the keys removed since
    // are passed over. At 100,000 entries a search for each would hold this thread twice as long.
    const std::vector<qint64> &fromInKeyOrder = compaction->fromInKeyOrder;
    size_t next = 0;
    for (auto &[key, entry] : m_entries) {
        if (entry.offset >= compaction->copiedEnd) {
            entry.offset = compaction->newOffset(entry.offset);
        } else {
            size_t at = next;
            while (at < fromInKeyOrder.size() && fromInKeyOrder[at] != entry.offset)
                ++at;
            if (at < fromInKeyOrder.size()) {
                entry.offset = compaction->toInKeyOrder[at];
                next = at + 1;
            } else {
                Q_ASSERT_X(false, "Box::finishCompaction", "an entry out of its key's order");
                entry.offset = compaction->newOffset(entry.offset);
            }
        }
        Q_ASSERT(entry.offset >= 0);
        if (entry.frame)
            entry.frame->offset = entry.offset;
    }
    std::erase_if(m_deadFrames, [&](const std::shared_ptr<BoxFrameRef> &frame) {
        frame->offset = frame->offset < 0 ? -1 : compaction->newOffset(frame->offset);
        return frame->offset < 0;
    });
    m_writeOffset = m_writeOffset - compaction->copiedEnd + compaction->copiedLength;
    m_deadEntries = std::max<qint64>(0, m_deadEntries - compaction->deadAtStart);
    m_compactionRetryAt = 0;
}

void Box::abandonCompaction()
{
    const auto compaction = std::exchange(m_compaction, nullptr);
    if (!compaction)
        return;
    compaction->stop = true;
    compaction->copy.waitForFinished();
    compaction->watcher.reset();
    QFile::remove(compaction->compactionPath);
}

void Box::closeNow()
{
    if (!m_open)
        return;
    abandonCompaction();
    m_open = false;
    if (m_options.durability == BoxDurability::Buffered && m_file.isOpen() && !m_readOnly) {
        try {
            boxfiles::syncFile(m_file);
        } catch (const BoxError &error) {
            qCWarning(lcBoxStore).noquote() << error.message();
        }
    }
    m_file.close();
    for (const auto &[key, entry] : m_entries)
        unlink(entry.value, key);
    m_entries.clear();
    m_lock.release(true);
}

void Box::link(const BoxValue &value, const BoxKey &key)
{
    if (const auto *record = value.record()) {
        (*record)->m_box = weak_from_this();
        (*record)->m_key = key;
    }
}

void Box::unlink(const BoxValue &value, const BoxKey &key)
{
    const auto *record = value.record();
    if (!record)
        return;
    BoxObject &object = **record;
    if (object.m_box.lock().get() == this && object.m_key == key) {
        object.m_box.reset();
        object.m_key.reset();
    }
}
