#pragma once

#include "platform/files/PickedFile.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// A picked file turned into what a request body inlines: its name, its MIME type (empty when it
// has none) and the Base64 of its whole content.
class EncodedFile
{
public:
    QString name;
    QString mimeType;
    QString base64Data;

    // Starts every read at once and yields the results in the order of `files`, whatever order the
    // reads finish in. The first failure in list order fails the whole operation with its error:
    // IoError, or TooLargeError for a file past the limit of one attachment.
    static QCoro::Task<QList<EncodedFile>> encodeAll(QList<PickedFile> files);
};
