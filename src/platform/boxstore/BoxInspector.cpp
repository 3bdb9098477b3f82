/*
 * Lists the boxes of a directory by their file names and reports what the files of one box hold.
 * Both work from the directory alone and need no open box: the inspection picks one file, opens it
 * read-only and hands it to the scan that carries on past damage. A file that will not open
 * throws, while a scan that fails is recorded in the result.
 */
#include "platform/boxstore/BoxInspector.h"

#include "platform/boxstore/Box.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace boxinspector {

QStringList boxNames(const QString &directory)
{
    const QDir dir(directory);
    const QString data = boxformat::dataExtension();
    const QString compaction = data + boxformat::compactionSuffix();
    QStringList names;
    const QStringList files = dir.entryList({u'*' + data, u'*' + compaction}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        // The compaction suffix begins with the data suffix, so both kinds of file of one box
        // reduce to the same name, which is listed once.
        const QString suffix = file.endsWith(data) ? data : compaction;
        const QString name = file.chopped(suffix.size());
        if (!name.isEmpty() && name == name.toLower() && !names.contains(name))
            names.append(name);
    }
    // The directory was ordered with the suffixes on, which can differ from the order of the bare
    // names.
    names.sort();
    return names;
}

BoxInspection inspect(const QString &directory, const QString &name, const BoxRegistry &registry)
{
    const QString dir = QDir::cleanPath(directory);
    BoxInspection result;
    result.name = name.toLower();
    result.dataFilePath = dir + u'/' + Box::dataFileName(result.name);
    const QString compactionPath = dir + u'/' + Box::compactionFileName(result.name);
    result.dataFileExists = QFileInfo::exists(result.dataFilePath);
    result.compactionFileExists = QFileInfo::exists(compactionPath);
    result.lockFileExists = QFileInfo::exists(dir + u'/' + Box::lockFileName(result.name));

    if (result.dataFileExists)
        result.readPath = result.dataFilePath;
    else if (result.compactionFileExists)
        result.readPath = compactionPath;
    if (result.readPath.isEmpty())
        return result;

    QFile file(result.readPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw BoxError(QStringLiteral("Cannot read %1: %2").arg(result.readPath, file.errorString()));
    result.fileSize = file.size();
    try {
        result.scan = boxframes::scanSkippingDamage(file, registry);
    } catch (const BoxError &error) {
        // The assignment to scan did not happen, so it keeps its empty defaults beside the paths,
        // flags and size already filled in.
        result.readError = error.message();
    }
    return result;
}

} // namespace boxinspector
