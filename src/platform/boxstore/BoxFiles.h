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
    static LockFile acquire(const QString &path, const QString &boxName);

    bool isHeld() const;
    bool createdFile() const { return m_created; }
    // Unlocks; removes the file first when removeFile is true.
    void release(bool removeFile);

private:
    QString m_path;
#if defined(Q_OS_WIN)
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
    bool m_created = false;
};

// The whole of a file in memory for parsing: a read-only mapping where the OS gives one, else
// one big read. The file must not shrink while the view exists (a mapping would fault), which
// the box's lock guarantees for its own data file.
class FileView
{
public:
    FileView() = default;
    FileView(FileView &&other) noexcept;
    FileView &operator=(FileView &&other) noexcept;
    FileView(const FileView &) = delete;
    FileView &operator=(const FileView &) = delete;
    ~FileView();

    // Throws BoxError.
    static FileView of(QFile &file);
    QByteArrayView bytes() const;
    // Gives back the memory of the bytes before end, which were read and are not needed again
    // (they stay readable: a mapping reads them from the file again). A parse of a large file
    // then never holds all of it at once.
    void releaseBefore(qsizetype end);

private:
    void release();

    void *m_mapping = nullptr;
    qint64 m_size = 0;
    QByteArray m_read;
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
// Renames from over to, replacing it in one step. Throws BoxError.
void replaceFile(const QString &from, const QString &to);
// Reads the whole file from its start with as few reads as the OS allows. Throws BoxError.
QByteArray readWholeFile(QFile &file);

QString systemErrorText(int error);

} // namespace boxfiles
