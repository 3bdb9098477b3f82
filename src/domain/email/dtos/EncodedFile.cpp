#include "domain/email/dtos/EncodedFile.h"

#include "domain/email/constants/AttachmentLimits.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace {

QString toBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64Encoding));
}

QCoro::Task<EncodedFile> encode(PickedFile file)
{
    // A file that grew past the limit since it was checked is not loaded to find out.
    const QByteArray bytes = co_await file.readAll(attachment_limits::maxBytes);
    // A 20 MB file gives 27 MB of Base64: worth keeping off the UI thread like the read itself.
    QString base64 = co_await QtConcurrent::run(toBase64, bytes);
    co_return EncodedFile{file.name(), file.mimeType().value_or(QString()), std::move(base64)};
}

} // namespace

QCoro::Task<QList<EncodedFile>> EncodedFile::encodeAll(QList<PickedFile> files)
{
    // Tasks run eagerly up to their first suspension, so creating them all starts every read
    // before any is awaited.
    std::vector<QCoro::Task<EncodedFile>> pending;
    pending.reserve(files.size());
    for (const PickedFile &file : files)
        pending.push_back(encode(file));

    // If one fails, the reads still pending are left to finish on their own; their tasks own
    // everything they touch.
    QList<EncodedFile> encoded;
    encoded.reserve(files.size());
    for (QCoro::Task<EncodedFile> &task : pending)
        encoded.append(co_await std::move(task));
    co_return encoded;
}
