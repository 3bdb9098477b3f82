#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Descriptor of one attachment of a message, never its bytes; with the message's id,
// `attachmentId` addresses the download.
class Attachment
{
public:
    QString filename;
    QString mimeType;
    QString attachmentId;
    qint64 size = 0;

    // "filename", "mimeType", "attachmentId": text, missing or null gives the empty text.
    // "size": integer, missing or null gives 0. Throws FormatError.
    static Attachment fromJson(const QJsonObject &json);

    // The same four keys, so that a written record reads back unchanged.
    QJsonObject toJson() const;
    // Keys in the order filename, mimeType, attachmentId, size.
    QByteArray toJsonText() const;

    friend bool operator==(const Attachment &, const Attachment &) = default;
};
