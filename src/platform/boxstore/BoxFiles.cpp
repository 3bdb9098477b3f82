/*
 * Does the file system work of the box store: the lock that keeps a box to one writer, private
 * files and directories, flushing to disk and replacing a file by rename. A LockFile owns one open
 * handle or descriptor, and the lock lasts as long as that stays open. The operations that differ
 * by system have a Windows and a POSIX version. To swap in new contents safely, the order is
 * writeNewFile(), which flushes the bytes, then replaceFile(), then syncDirectory() so that the
 * new name survives a crash too.
 */
#include "platform/boxstore/BoxFiles.h"

#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX // keeps std::numeric_limits<T>::max() usable
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace boxfiles {

// The error is passed in so that a caller can save errno before other calls change it.
QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

LockFile::LockFile(LockFile &&other) noexcept
{
    *this = std::move(other);
}

LockFile &LockFile::operator=(LockFile &&other) noexcept
{
    if (this != &other) {
        // A lock already held here is let go first, or its handle would leak and the lock would
        // stay. Its file is left in place.
        release(false);
        m_path = std::move(other.m_path);
        m_created = other.m_created;
        m_readOnly = other.m_readOnly;
        m_readOnlyReason = std::move(other.m_readOnlyReason);
#if defined(Q_OS_WIN)
        m_handle = std::exchange(other.m_handle, nullptr);
#else
        // The source must end up without the descriptor, otherwise its destructor would close it
        // and drop the lock just moved here.
        m_fd = std::exchange(other.m_fd, -1);
#endif
    }
    return *this;
}

LockFile::~LockFile()
{
    // Leaves the lock file on disk; removing it takes an explicit release(true).
    release(false);
}

#if defined(Q_OS_WIN)

LockFile LockFile::acquire(const QString &path, const QString &boxName, bool /*readOnlyOk*/)
{
    LockFile lock;
    lock.m_path = path;
    // Asked before the open, because OPEN_ALWAYS creates a missing file.
    lock.m_created = !QFileInfo::exists(path);
    const std::wstring native = QFileInfo(path).absoluteFilePath().replace(u'/', u'\\').toStdWString();
    // Full sharing lets a second opener get as far as LockFileEx, so that a box in use is reported
    // as BoxInUseError and not as a failed open.
    HANDLE handle = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw BoxError(QStringLiteral("Cannot create the lock file of box \"%1\".").arg(boxName));
    OVERLAPPED whole = {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        // The handle is not in lock yet, so its destructor would not close it.
        CloseHandle(handle);
        throw BoxInUseError(QStringLiteral("Box \"%1\" is already open in another process.").arg(boxName));
    }
    SetEndOfFile(handle); // the file pointer is at 0: this empties it
    lock.m_handle = handle;
    return lock;
}

bool LockFile::isHeld() const
{
    return m_handle != nullptr;
}

void LockFile::release(bool removeFile)
{
    if (!m_handle)
        return;
    OVERLAPPED whole = {};
    UnlockFileEx(static_cast<HANDLE>(m_handle), 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
    // Windows cannot remove a file that is still open, so the handle goes first.
    if (removeFile)
        QFile::remove(m_path);
}

void syncFile(QFile &file)
{
    if (_commit(file.handle()) != 0)
        throw BoxError(QStringLiteral("Cannot flush %1 to disk: %2").arg(file.fileName(), systemErrorText(errno)));
}

void syncDirectory(const QString &)
{
    // NTFS journals renames itself; there is no handle to flush a directory with.
}

#else

// The fallback of acquire() when the lock file cannot be opened for writing. Readers share LOCK_SH
// with each other, while a writer's LOCK_EX excludes them and they exclude it. If there is no lock
// file, the result is marked read-only but holds no descriptor: isHeld() is false and release()
// does nothing.
LockFile LockFile::readerLock(const QString &path, const QString &boxName, int createError)
{
    LockFile lock;
    lock.m_path = path;
    lock.m_readOnly = true;
    lock.m_readOnlyReason = systemErrorText(createError);
    lock.m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (lock.m_fd < 0) {
        if (errno == ENOENT)
            return lock; // no writer has it open: it would have made the file
        throw BoxError(QStringLiteral("Cannot read the lock file of box \"%1\": %2").arg(boxName, systemErrorText(errno)));
    }
    if (::flock(lock.m_fd, LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            throw BoxInUseError(QStringLiteral("Box \"%1\" is already open in another process.").arg(boxName));
        throw BoxError(QStringLiteral("Cannot lock box \"%1\": %2").arg(boxName, systemErrorText(error)));
    }
    return lock;
}

LockFile LockFile::acquire(const QString &path, const QString &boxName, bool readOnlyOk)
{
    const QByteArray native = QFile::encodeName(path);
    // A closing owner removes the file while still holding its lock, so the file we locked may
    // already be unlinked; then the lock guards nothing and we try again on the new file.
    for (int attempt = 0; attempt < 8; ++attempt) {
        LockFile lock;
        lock.m_path = path;
        // O_EXCL tells whether this call made the file. The second open keeps O_CREAT because a
        // closing owner may remove the file between the two.
        lock.m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        lock.m_created = lock.m_fd >= 0;
        if (lock.m_fd < 0 && errno == EEXIST)
            lock.m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock.m_fd < 0) {
            const int error = errno;
            // Just a refusal of write access leads to the reader lock; other errors, such as a
            // full disk, still throw.
            if (readOnlyOk && (error == EACCES || error == EPERM || error == EROFS))
                return readerLock(path, boxName, error);
            throw BoxError(QStringLiteral("Cannot create the lock file of box \"%1\": %2")
                               .arg(boxName, systemErrorText(error)));
        }
        // LOCK_NB reports a held lock at once instead of waiting for it. On a throw or another
        // attempt, lock's destructor closes the descriptor.
        if (::flock(lock.m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK)
                throw BoxInUseError(QStringLiteral("Box \"%1\" is already open in another process.").arg(boxName));
            throw BoxError(
                QStringLiteral("Cannot lock box \"%1\": %2").arg(boxName, systemErrorText(error)));
        }
        // Compares the locked file with the one the path names now. If we locked inode 10 and its
        // owner unlinked it, the path is gone or names a new file, say inode 11, and the next
        // attempt starts over.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(lock.m_fd, &held) == 0 && ::stat(native.constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            // A lock file left by an older version may be readable by others.
            if (!lock.m_created && ::fchmod(lock.m_fd, 0600) != 0) {
                qCWarning(lcBoxStore).noquote()
                    << "Cannot make the lock file" << path << "private:" << systemErrorText(errno);
            }
            // A failure is just logged, since the lock does not depend on what the file contains.
            if (::ftruncate(lock.m_fd, 0) != 0) {
                qCWarning(lcBoxStore).noquote()
                    << "Cannot empty the lock file" << path << ":" << systemErrorText(errno);
            }
            return lock;
        }
    }
    throw BoxError(QStringLiteral("Cannot lock box \"%1\": its lock file keeps being replaced.").arg(boxName));
}

bool LockFile::isHeld() const
{
    return m_fd >= 0;
}

// A reader never removes the file: other readers may share the lock on it, and a writer could then
// create and lock a new file beside them.
void LockFile::release(bool removeFile)
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so nobody can lock the old file and believe it is the box's.
    if (removeFile && !m_readOnly)
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd); // closing drops the lock
    // Makes a second release, such as the destructor's, do nothing.
    m_fd = -1;
}

// Flushes what has reached the system, not what QFile still buffers, so the file must be
// unbuffered or flushed first. fdatasync leaves out metadata such as times but includes a changed
// file size, which is needed to read the data back.
void syncFile(QFile &file)
{
#if defined(Q_OS_LINUX)
    const int result = ::fdatasync(file.handle());
#else
    const int result = ::fsync(file.handle());
#endif
    if (result != 0)
        throw BoxError(QStringLiteral("Cannot flush %1 to disk: %2").arg(file.fileName(), systemErrorText(errno)));
}

// A created or renamed file is an entry in its directory, which syncing the file itself need not
// write out. Failure is logged and not thrown, unlike in syncFile().
void syncDirectory(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        qCWarning(lcBoxStore).noquote() << "Cannot flush the directory" << path << ":" << systemErrorText(errno);
    if (fd >= 0)
        ::close(fd);
}

#endif

void makeDirectory(const QString &directory)
{
    // The levels that are missing, outermost first, each made private as it is created.
    QStringList missing;
    // Walks up to the first level that exists. For /a/b/c with just /a present, missing becomes
    // /a/b, /a/b/c. The root is its own parent, so the break ends the walk there.
    for (QString path = QDir::cleanPath(QDir(directory).absolutePath()); !QFileInfo::exists(path);
         path = QFileInfo(path).path()) {
        missing.prepend(path);
        if (QFileInfo(path).path() == path)
            break;
    }
    for (const QString &path : std::as_const(missing)) {
        // A failed mkdir is fine if the directory is there anyway, for example because another
        // process made it meanwhile.
        if (!QDir().mkdir(path) && !QFileInfo(path).isDir())
            throw BoxError(QStringLiteral("Cannot create the box directory %1.").arg(directory));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Catches a path that existed from the start but is not a directory, for which the loop above
    // had nothing to do.
    if (!QFileInfo(directory).isDir())
        throw BoxError(QStringLiteral("Cannot create the box directory %1.").arg(directory));
}

// For a file that already exists; writeNewFile() sets the same permissions at creation.
void makePrivate(QFile &file)
{
    if (!file.setPermissions(kPrivateFile)) {
        throw BoxError(
            QStringLiteral("Cannot make %1 private: %2").arg(file.fileName(), file.errorString()));
    }
}

void writeNewFile(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    // NewOnly refuses an existing file, so the removal below can delete nothing but what this call
    // created. Unbuffered passes the bytes to the system before syncFile() runs.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, kPrivateFile))
        throw BoxError(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
    try {
        if (file.write(bytes.data(), bytes.size()) != bytes.size())
            throw BoxError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        syncFile(file);
    } catch (...) {
        // Closed before removal because Windows cannot remove an open file.
        file.close();
        QFile::remove(path);
        throw;
    }
    file.close();
}

// Spreads disk writes over a long output so that they do not pile up until the final sync. It
// waits until previous to from is written, then starts from to from + length without waiting: with
// 0, 8 and 4 it waits for bytes 0 to 8 and starts 8 to 12. With previous equal to from there is
// nothing to wait for. This does not replace syncFile(), as sync_file_range writes no metadata and
// does not flush the disk's cache.
void writeBehind(const QFile &file, qint64 previous, qint64 from, qint64 length)
{
#if defined(Q_OS_LINUX)
    const int fd = file.handle();
    if (from > previous)
        ::sync_file_range(fd, previous, from - previous,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
    Q_UNUSED(previous);
    Q_UNUSED(from);
    Q_UNUSED(length);
#endif
}

#if defined(Q_OS_WIN)

// No handle is held here; releaseInBackground() accepts the -1 and does nothing.
int holdContents(const QFile &)
{
    return -1;
}

void releaseInBackground(int) {}

#else

// A second descriptor keeps the contents alive after the file is closed and its name removed or
// replaced. The caller owns it and passes it to releaseInBackground().
int holdContents(const QFile &file)
{
    return file.isOpen() ? ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0) : -1;
}

void releaseInBackground(int handle)
{
    if (handle < 0)
        return;
    // Closing the last descriptor of an unlinked file frees its blocks, which can take long for a
    // large file, so a pool thread does it.
    QThreadPool::globalInstance()->start([handle] { ::close(handle); });
}

#endif

// Flushes nothing itself: from must be synced before, or a crash could leave the new name on
// incomplete contents.
void replaceFile(const QString &from, const QString &to)
{
    std::error_code error;
    // Replaces an existing target in one step on POSIX and (MoveFileEx) on Windows.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    if (error) {
        throw BoxError(QStringLiteral("Cannot move %1 to %2: %3")
                           .arg(from, to, QString::fromLocal8Bit(error.message())));
    }
}

} // namespace boxfiles
