#include "platform/boxstore/Box.h"

#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFormat.h"
#include "platform/boxstore/BoxLogging.h"
#include "platform/boxstore/BoxObject.h"
#include "platform/boxstore/BoxRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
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

} // namespace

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

QString Box::saveDamagedTail(qint64 from)
{
    const QString base = dataFilePath() + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = base;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + u'-' + QString::number(n);
    QByteArray tail;
    if (m_file.seek(from))
        tail = m_file.readAll();
    if (tail.size() != m_file.size() - from) {
        throw BoxError(QStringLiteral("Cannot read the damaged tail of box \"%1\": %2")
                           .arg(m_name, m_file.errorString()));
    }
    try {
        boxfiles::writeNewFile(path, tail);
    } catch (const BoxError &error) {
        throw BoxError(QStringLiteral("Cannot keep the damaged tail of box \"%1\", so it stays as it is: %2")
                           .arg(m_name, error.message()));
    }
    boxfiles::syncDirectory(m_directory);
    return path;
}

void Box::openFiles()
{
    const QString dataPath = dataFilePath();
    const QString compactionPath = m_directory + u'/' + compactionFileName(m_name);
    m_lock = boxfiles::LockFile::acquire(m_directory + u'/' + lockFileName(m_name), m_name);
    try {
        const bool dataExists = QFileInfo::exists(dataPath);
        const bool compactionExists = QFileInfo::exists(compactionPath);

        BoxLogScan scan;
        {
            QFile compacted(compactionPath);
            QFile *source = nullptr;
            if (dataExists) {
                openDataFile();
                source = &m_file;
            } else if (compactionExists) {
                if (!compacted.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                    throw BoxError(QStringLiteral("Cannot read %1: %2").arg(compactionPath, compacted.errorString()));
                source = &compacted;
            }
            try {
                if (source)
                    scan = boxframes::scan(*source, *m_registry, weak_from_this());
            } catch (const BoxError &error) {
                throw BoxError(QStringLiteral("Cannot open box \"%1\": %2").arg(m_name, error.message()));
            }
        } // the compaction file is closed before it may be moved

        // Everything was readable: now the files may change.
        if (dataExists && compactionExists) {
            // A compaction that never reached its rename: the data file is still the whole truth.
            if (!QFile::remove(compactionPath))
                qCWarning(lcBoxStore).noquote() << "Cannot remove the unfinished compaction file" << compactionPath;
        } else if (compactionExists) {
            qCInfo(lcBoxStore).noquote() << "Restoring compacted file.";
            boxfiles::replaceFile(compactionPath, dataPath);
        }
        if (!m_file.isOpen()) {
            openDataFile();
            boxfiles::syncDirectory(m_directory);
        }
        if (scan.damage != BoxDamage::None) {
            qCWarning(lcBoxStore).noquote() << "Recovering corrupted box.";
            // One flipped bit must not lose every later frame for good: the tail is kept,
            // byte for byte, before it is cut.
            const qint64 dropped = m_file.size() - scan.validLength;
            const QString saved = saveDamagedTail(scan.validLength);
            qCWarning(lcBoxStore).noquote()
                << QStringLiteral("Box \"%1\": dropped %2 bytes from offset %3 (%4); they were saved to %5.")
                       .arg(m_name)
                       .arg(dropped)
                       .arg(scan.validLength)
                       .arg(describeDamage(scan.damage), saved);
            if (!m_file.resize(scan.validLength)) {
                throw BoxError(QStringLiteral("Cannot drop the damaged tail of box \"%1\": %2")
                                   .arg(m_name, m_file.errorString()));
            }
        }
        m_writeOffset = scan.validLength;
        m_deadEntries = scan.deadEntries;
        m_entries = std::move(scan.entries);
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
    ensureWritable();
    compactNow();
    co_return;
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
    ++m_revision;

    // Everything that can refuse the write runs before the map changes: keys, links, encoding.
    checkRecordLinks(changes);
    m_frames.resize(0);
    std::vector<quint32> lengths;
    lengths.reserve(changes.size());
    for (const Change &change : changes)
        lengths.push_back(boxframes::append(m_frames, change.key, change.value ? &*change.value : nullptr, *m_registry));

    std::vector<std::optional<BoxEntry>> previous;
    previous.reserve(changes.size());
    for (const Change &change : changes)
        previous.push_back(apply(change));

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

    if (m_deadEntries >= m_compactionRetryAt && shouldCompact(m_deadEntries, size())) {
        try {
            compactNow();
        } catch (const std::exception &error) {
            // The write itself is safe. Trying again after every write would copy the whole box
            // each time for nothing (a full disk stays full): wait until twice as many dead entries.
            m_compactionRetryAt = 2 * m_deadEntries;
            qCWarning(lcBoxStore).noquote()
                << QStringLiteral("%1 The next try waits for %2 dead entries.")
                       .arg(QString::fromUtf8(error.what()))
                       .arg(m_compactionRetryAt);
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
        if (it->second.frame)
            m_deadFrames.push_back(std::exchange(it->second.frame, nullptr));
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

void Box::compactNow()
{
    if (m_compacting)
        return;
    m_compacting = true;
    const auto done = qScopeGuard([this] { m_compacting = false; });

    std::vector<BoxEntry *> live;
    live.reserve(m_entries.size());
    for (auto &entry : m_entries)
        live.push_back(&entry.second);
    std::sort(live.begin(), live.end(), [](const BoxEntry *a, const BoxEntry *b) { return a->offset < b->offset; });

    const QString compactionPath = m_directory + u'/' + compactionFileName(m_name);
    QFile out(compactionPath);
    try {
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, boxfiles::kPrivateFile))
            throw BoxError(QStringLiteral("Could not compact box: %1").arg(out.errorString()));
        boxfiles::makePrivate(out); // the file that becomes the data file
        copyLiveFrames(live, out);
        boxfiles::syncFile(out);
        out.close();
    } catch (...) {
        out.close();
        QFile::remove(compactionPath);
        throw;
    }

    m_file.close();
    try {
        boxfiles::replaceFile(compactionPath, dataFilePath());
    } catch (...) {
        QFile::remove(compactionPath);
        try {
            openDataFile();
        } catch (const BoxError &error) {
            m_failure = error.message();
        }
        throw;
    }
    boxfiles::syncDirectory(m_directory);
    try {
        openDataFile();
    } catch (const BoxError &error) {
        m_failure = error.message();
        throw;
    }

    // Texts left in dropped frames fail from now on; a dead frame that a failed write put back
    // is live again and gets its new place below.
    for (const auto &frame : m_deadFrames)
        frame->offset = -1;
    m_deadFrames.clear();
    qint64 offset = 0;
    for (BoxEntry *entry : live) {
        entry->offset = offset;
        if (entry->frame)
            entry->frame->offset = offset;
        offset += entry->length;
    }
    m_writeOffset = offset;
    m_deadEntries = 0;
    m_compactionRetryAt = 0;
}

void Box::copyLiveFrames(const std::vector<BoxEntry *> &live, QFile &out)
{
    // Reads the data file front to back through one window and writes through one buffer, so a
    // box of many small frames costs a read and a write per 64,000 bytes, not per frame.
    QByteArray window;
    qint64 windowStart = 0;
    QByteArray output;
    output.reserve(kCompactionChunk);
    const auto flush = [&] {
        if (out.write(output) != output.size())
            throw BoxError(QStringLiteral("Could not compact box: %1").arg(out.errorString()));
        output.resize(0);
    };
    for (const BoxEntry *entry : live) {
        qint64 position = entry->offset;
        const qint64 end = entry->offset + entry->length;
        while (position < end) {
            if (position < windowStart || position >= windowStart + window.size()) {
                window.resize(kCompactionChunk);
                if (!m_file.seek(position))
                    throw BoxError(QStringLiteral("Could not compact box: %1").arg(m_file.errorString()));
                const qint64 got = m_file.read(window.data(), kCompactionChunk);
                if (got <= 0)
                    throw BoxError(QStringLiteral("Could not compact box: Unexpected EOF."));
                window.resize(got);
                windowStart = position;
            }
            const qint64 available = std::min(end, windowStart + window.size()) - position;
            output.append(window.constData() + (position - windowStart), available);
            position += available;
            if (output.size() >= kCompactionChunk)
                flush();
        }
    }
    flush();
}

void Box::closeNow()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_options.durability == BoxDurability::Buffered && m_file.isOpen()) {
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
