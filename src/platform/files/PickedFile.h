#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// A file the user picked or dropped, to be attached to a message. A plain value: lists of them are
// copied between the drop zone, the mail service and the request builders. The content is not held;
// it is read when a request is built, so the record stays small however large the file is.
class PickedFile
{
public:
    PickedFile() = default;
    PickedFile(QString path, QString name, std::optional<QString> mimeType, qint64 size);

    // Name, MIME type and size as the file stands now (size 0 and no MIME type when it is no
    // regular file: a folder, a pipe, a device or nothing; only a regular file is opened, to
    // look at its first bytes).
    //
    // The MIME type weighs the content against the name. The content wins when it is recognised
    // with certainty and the name's type is not a more specific kind of it, so a PNG image named
    // "notes.txt" is "image/png" while a ".docx" (a ZIP underneath) keeps its document type.
    // Otherwise the name decides, then content that merely looks like text ("text/plain").
    // There is none when only the generic guesses remain, "application/octet-stream" for unknown
    // bytes or the empty-file type for an empty file: sending such a guess would tell the
    // recipient nothing, and the request then carries an empty MIME type.
    static PickedFile fromPath(const QString &path);

    const QString &path() const { return m_path; }
    // The last component of the path.
    const QString &name() const { return m_name; }
    const std::optional<QString> &mimeType() const { return m_mimeType; }
    qint64 size() const { return m_size; }

    // Reads the whole file on a worker thread so that a large file does not stall the window.
    // Fails with IoError naming the file when it is missing, a directory or not readable, and
    // with TooLargeError when it holds more than `maxBytes`: the read stops one byte past that,
    // so a file that has grown to gigabytes since it was picked is never loaded whole.
    QCoro::Task<QByteArray> readAll(qint64 maxBytes) const;

    friend bool operator==(const PickedFile &, const PickedFile &) = default;

private:
    QString m_path;
    QString m_name;
    std::optional<QString> m_mimeType;
    qint64 m_size = 0;
};
