/*
 * Packs entries into a ZIP held in a libzip memory buffer, then hands the finished bytes to
 * writeWholeFile. The loop only registers the entries; zip_close produces the archive, after which
 * the same buffer is opened again and read out. Libzip's error texts become IoError through the
 * two fail overloads.
 */
#include "platform/files/ZipArchive.h"

#include "platform/errors/Error.h"
#include "platform/files/SavedFile.h"

#include <QScopeGuard>

#include <zip.h>

#include <memory>

namespace {

[[noreturn]] void fail(const QString &what, const char *reason)
{
    // The reason is copied into the message before the throw unwinds, as it may belong to an
    // archive that unwinding discards.
    throw IoError(what + u": " + QString::fromUtf8(reason));
}

// An error of our own making: its text, then it is released.
[[noreturn]] void fail(const QString &what, zip_error_t &error)
{
    // Copied first, because the text belongs to the error that the next line releases.
    const QByteArray reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail(what, reason.constData());
}

struct ArchiveCloser
{
    // Discarding drops the archive without writing it, which suits every early exit by exception.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

// The archive's bytes, built in memory.
QByteArray buildArchive(const QList<ZipEntry> &entries, const QDateTime &modified)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        fail(QStringLiteral("The archive cannot be made"), error);
    // Only a successful open takes over the buffer's reference; after a failure it is still ours
    // to free.
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(buffer);
        fail(QStringLiteral("The archive cannot be made"), error);
    }
    // The buffer outlives the archive's closing, which is when its bytes are written.
    zip_source_keep(buffer);
    const auto freeBuffer = qScopeGuard([buffer] { zip_source_free(buffer); });

    const auto mtime = time_t(modified.toSecsSinceEpoch());
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        // The entry reads the caller's bytes, which live until this function returns.
        zip_source_t *content = zip_source_buffer(archive.get(), entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        if (!content)
            fail(QStringLiteral("The archive cannot take \"%1\"").arg(entry.name), zip_strerror(archive.get()));
        // Without ZIP_FL_OVERWRITE a name already in the archive gives -1, which is how duplicates
        // are refused. The content passes to the archive only on success.
        const zip_int64_t index = zip_file_add(archive.get(), name.constData(), content, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(content);
            fail(QStringLiteral("The archive cannot take \"%1\"").arg(entry.name), zip_strerror(archive.get()));
        }
        const auto at = zip_uint64_t(index);
        // The upper 16 bits hold the Unix mode: 0100644, a regular file with rw-r--r--, becomes
        // 0x81A40000.
        if (zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 0) < 0
            || zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, zip_uint32_t(0100644) << 16) < 0
            || zip_file_set_mtime(archive.get(), at, mtime, 0) < 0)
            fail(QStringLiteral("The archive cannot take \"%1\"").arg(entry.name), zip_strerror(archive.get()));
    }
    // The entries' bytes are read and deflated here. A failed close leaves the archive open, so
    // its owner still has to discard it.
    if (zip_close(archive.get()) < 0)
        fail(QStringLiteral("The archive cannot be completed"), zip_strerror(archive.get()));
    archive.release(); // closed: freed by zip_close

    if (zip_source_open(buffer) < 0)
        fail(QStringLiteral("The archive cannot be read back"), zip_error_strerror(zip_source_error(buffer)));
    const auto closeBuffer = qScopeGuard([buffer] { zip_source_close(buffer); });
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    // A negative size gives an empty array here, and the check below then throws before reading.
    QByteArray bytes(qsizetype(size < 0 ? 0 : size), Qt::Uninitialized);
    if (size < 0 || zip_source_read(buffer, bytes.data(), zip_uint64_t(size)) != size)
        fail(QStringLiteral("The archive cannot be read back"), zip_error_strerror(zip_source_error(buffer)));
    return bytes;
}

} // namespace

void writeZipArchive(const QString &path, const QList<ZipEntry> &entries, const QDateTime &modified)
{
    writeWholeFile(path, buildArchive(entries, modified));
}
