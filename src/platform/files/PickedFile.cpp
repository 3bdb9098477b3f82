#include "platform/files/PickedFile.h"

#include "platform/errors/Error.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

struct ReadResult
{
    QByteArray bytes;
    QString error; // empty on success
    bool tooLarge = false;
};

// Runs on a pool thread: touches nothing but its own arguments.
ReadResult readWholeFile(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (info.isDir())
        return {{}, u"it is a directory"_s};
    // Opening a pipe would wait for a writer that may never come.
    if (info.exists() && !info.isFile())
        return {{}, u"it is not a regular file"_s};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    // In pieces up to one byte past the bound, which tells a file over it from one just at it:
    // one read of the whole bound would take that much memory for a file of any size.
    constexpr qint64 piece = 1 << 20;
    QByteArray bytes;
    while (bytes.size() <= maxBytes) {
        const QByteArray next = file.read(std::min(piece, maxBytes + 1 - bytes.size()));
        if (next.isEmpty())
            break;
        bytes.append(next);
    }
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    if (bytes.size() > maxBytes)
        return {{}, u"it is larger than %1 bytes"_s.arg(maxBytes), true};
    return {std::move(bytes), {}};
}

QCoro::Task<QByteArray> readInBackground(QString path, qint64 maxBytes)
{
    ReadResult result = co_await QtConcurrent::run(readWholeFile, path, maxBytes);
    if (result.tooLarge)
        throw TooLargeError(u"Cannot read the file \"%1\": %2"_s.arg(path, result.error));
    if (!result.error.isEmpty())
        throw IoError(u"Cannot read the file \"%1\": %2"_s.arg(path, result.error));
    co_return std::move(result.bytes);
}

std::optional<QString> detectMimeType(const QString &path)
{
    const QMimeDatabase database;
    const QMimeType byName = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const QMimeType byContent = database.mimeTypeForFile(path, QMimeDatabase::MatchContent);

    // "text/plain" from content only means the bytes look like text, and the empty-file type says
    // nothing about what the file is meant to be: neither outweighs a known extension.
    const bool contentIsCertain = !byContent.isDefault()
        && byContent.name() != "application/x-zerosize"_L1
        && byContent.name() != "text/plain"_L1;

    if (contentIsCertain && (byName.isDefault() || !byName.inherits(byContent.name())))
        return byContent.name();
    if (!byName.isDefault())
        return byName.name();
    if (byContent.name() == "text/plain"_L1)
        return byContent.name();
    return std::nullopt;
}

} // namespace

PickedFile::PickedFile(QString path, QString name, std::optional<QString> mimeType, qint64 size)
    : m_path(std::move(path))
    , m_name(std::move(name))
    , m_mimeType(std::move(mimeType))
    , m_size(size)
{
}

PickedFile PickedFile::fromPath(const QString &path)
{
    const QFileInfo info(path);
    // Only a regular file's content is looked at: opening a pipe would wait for a writer.
    if (!info.isFile())
        return PickedFile(path, info.fileName(), std::nullopt, 0);
    return PickedFile(path, info.fileName(), detectMimeType(path), info.size());
}

QCoro::Task<QByteArray> PickedFile::readAll(qint64 maxBytes) const
{
    // The path is copied into a separate coroutine: a caller may drop this record (or the list
    // holding it) while the read is still running on the pool.
    return readInBackground(m_path, maxBytes);
}
