#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` as the whole content of the file at `path`, replacing any file there. The bytes
// go to a temporary file beside it that takes the path's place only once complete, so a failed
// write leaves an earlier file as it was and never a partial one. Throws IoError naming the path.
void writeWholeFile(const QString &path, const QByteArray &bytes);
