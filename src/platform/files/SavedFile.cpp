/*
 * Writes through QSaveFile, whose destructor discards the temporary file unless commit()
 * succeeded, so throwing here needs no clean-up.
 */
#include "platform/files/SavedFile.h"

#include "platform/errors/Error.h"

#include <QSaveFile>

void writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw IoError(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
}
