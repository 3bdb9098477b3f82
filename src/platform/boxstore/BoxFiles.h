#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

class QFile;

// The few file operations the store needs beyond QFile: an exclusive OS lock, flushing to the
// disk, replacing a file atomically. POSIX is what runs and is tested; the Windows branches
// follow the same contract.
namespace boxfiles {

// An exclusive lock on a lock file, held while a box is open. Another process (or another
// opener in this one) that tries to take it fails at once instead of becoming a second writer.
class LockFile
{
public:
    LockFile() = default;
    LockFile(LockFile &&other) noexcept;
    LockFile &operator=(LockFile &&other) noexcept;
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;
    ~LockFile();

    // Creates (or empties) the file at path and locks it. Throws BoxError naming boxName when
    // the lock is held elsewhere or the file cannot be created.
    //
    // With readOnlyOk, a folder where the file cannot be created (no write permission, a
    // read-only file system) gives a reader's lock instead: the file, when it is there, is
    // opened for reading and locked shared, so a writer still cannot come in beside it (nor it
    // beside a writer: BoxInUseError); when it is not there, there is nothing to lock.
    static LockFile acquire(const QString &path, const QString &boxName, bool readOnlyOk = false);

    bool isHeld() const;
    bool createdFile() const { return m_created; }
    // A reader's lock (see acquire): the folder cannot be written.
    bool isReadOnly() const { return m_readOnly; }
    // Why the lock file could not be made, for a reader's lock.
    const QString &readOnlyReason() const { return m_readOnlyReason; }
    // Unlocks; removes the file first when removeFile is true (never a reader's: it is not ours).
    void release(bool removeFile);

private:
    static LockFile readerLock(const QString &path, const QString &boxName, int createError);

    QString m_path;
#if defined(Q_OS_WIN)
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
    bool m_created = false;
    bool m_readOnly = false;
    QString m_readOnlyReason;
};

// Mail is private: the store's files are readable and writable by their owner only, the
// directories it creates open to the owner only. (Windows keeps the folder's inherited ACLs.)
inline constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Creates directory and its missing parents; the ones it creates are private. Throws BoxError.
void makeDirectory(const QString &directory);
// Narrows an open file to kPrivateFile, whatever mode it was created with. Throws BoxError.
void makePrivate(QFile &file);
// Writes bytes to a file at path that must not exist yet, private, and flushes it. Throws
// BoxError and leaves no file behind when that fails.
void writeNewFile(const QString &path, QByteArrayView bytes);

// Makes the file's data durable (fdatasync). Throws BoxError.
void syncFile(QFile &file);
// Makes entries created, renamed or removed in a directory durable. Failures are only logged:
// the data itself is already safe and nothing can be done about them.
void syncDirectory(const QString &path);
// Bounds how much of a long write waits in the page cache, for a writer that goes on for seconds
// beside others that flush: on a journaling filesystem one's flush may have to write out the
// other's pending data first (ext4's ordered mode), so a box's fdatasync of a few bytes would wait
// for all that a compaction wrote before it. Starts writing [from, from + length) to the disk and
// waits for the range before it, [previous, from), to be written. Only Linux has the call; a no-op
// elsewhere. Failures are ignored: the final syncFile reports them.
void writeBehind(const QFile &file, qint64 previous, qint64 from, qint64 length);

// Renames from over to, replacing it in one step. Throws BoxError.
void replaceFile(const QString &from, const QString &to);

// The system frees a file's blocks and cached pages when its last name and its last handle are
// gone, in the call that drops the last of them: for a file of a gigabyte that takes about as long
// as reading it. holdContents takes a second handle on an open file that is about to lose its last
// name (to a rename over it), so that the rename drops only the name; releaseInBackground then
// closes that handle on a worker thread, where the freeing happens. -1 where the system refuses a
// rename over an open file (Windows, where the file is closed first and nothing is held).
int holdContents(const QFile &file);
void releaseInBackground(int handle);

QString systemErrorText(int error);

} // namespace boxfiles
