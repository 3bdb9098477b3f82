#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One file of an archive: its name inside the archive and its bytes.
struct ZipEntry
{
    QString name;
    QByteArray data;
};

// Writes `entries` as one ZIP archive at `path`, in order: each entry deflated, with the file
// permissions 0644 and the time `modified`. The archive is built in memory and written through a
// temporary file that replaces `path` only once complete, so a failure leaves an earlier file at
// `path` as it was. Names are taken as given (UTF-8); two entries may not share one. Throws
// IoError when the archive cannot be built or written.
void writeZipArchive(const QString &path, const QList<ZipEntry> &entries,
                     const QDateTime &modified = QDateTime::currentDateTime());
