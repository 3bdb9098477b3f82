#pragma once

#include "platform/boxstore/BoxObject.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Descriptor of one attachment of a message, never its bytes; with the message's id,
// `attachmentId` addresses the download.
class Attachment : public BoxObject
{
public:
    Attachment() = default;
    Attachment(QString filenameValue, QString mimeTypeValue, QString attachmentIdValue, qint64 sizeValue)
        : filename(std::move(filenameValue))
        , mimeType(std::move(mimeTypeValue))
        , attachmentId(std::move(attachmentIdValue))
        , size(sizeValue)
    {
    }

    QString filename;
    QString mimeType;
    QString attachmentId;
    qint64 size = 0;

    // "filename", "mimeType", "attachmentId": text, missing or null gives the empty text.
    // "size": integer up to 2^53 in magnitude, missing or null gives 0. Throws FormatError.
    static Attachment fromJson(const QJsonObject &json);

    // The same four keys, so that a written record reads back unchanged.
    QJsonObject toJson() const;
    // Keys in the order filename, mimeType, attachmentId, size.
    QByteArray toJsonText() const;

    // Same descriptor; where a record is stored plays no part.
    friend bool operator==(const Attachment &a, const Attachment &b)
    {
        return a.filename == b.filename && a.mimeType == b.mimeType && a.attachmentId == b.attachmentId
            && a.size == b.size;
    }
};
