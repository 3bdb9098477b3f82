#pragma once

#include "platform/boxstore/BoxFrames.h"

#include <QString>
#include <QStringList>

class BoxRegistry;

// What the files of one box hold, seen without the box's lock and without changing anything:
// no truncation, no repair, no settling of a compaction. For tools that look at a box while the
// program may have it open.
struct BoxInspection
{
    QString name;
    QString dataFilePath;
    bool dataFileExists = false;
    bool compactionFileExists = false;
    bool lockFileExists = false;
    // The file that was read: the data file, or the compaction file when only it exists (the
    // next opening would move it into place).
    QString readPath;
    qint64 fileSize = 0;
    // As the next opening reads it: past damaged bytes to the next whole frames (scan.skipped).
    BoxLogScan scan;
    // Set when an intact frame could not be read; the next opening would fail with it.
    QString readError;
};

namespace boxinspector {

// The names of the boxes in directory: one per data file, and one per compaction file whose
// data file is missing. Sorted.
QStringList boxNames(const QString &directory);

// Throws BoxError only when the files cannot be read at all.
BoxInspection inspect(const QString &directory, const QString &name, const BoxRegistry &registry);

} // namespace boxinspector
