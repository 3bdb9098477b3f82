#include "platform/system/DataLocation.h"

#include "platform/logging/Logger.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

QStringList moveDataUp(const QString &oldFolder, const QString &newFolder)
{
    QDir old(oldFolder);
    if (!old.exists())
        return {};
    QDir().mkpath(newFolder);
    QStringList left;
    const QStringList entries = old.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        const QString target = QDir(newFolder).filePath(name);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink() || !QDir().rename(old.filePath(name), target))
            left.append(name);
    }
    if (left.isEmpty())
        QDir().rmdir(oldFolder);
    return left;
}

QString dataDirectory()
{
    QString path = qEnvironmentVariable("OSTREL_DATA_DIR");
    if (path.isEmpty()) {
#ifdef Q_OS_WIN
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Ostrel");
#else
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ostrel");
        // Once per process: later calls find the old folder gone or its leftovers already reported.
        static const bool movedUp = [&path] {
            const QString oldFolder = path + QStringLiteral("/Ostrel");
            const QStringList left = moveDataUp(oldFolder, path);
            if (!left.isEmpty())
                qCWarning(logStore).noquote() << "the data folder" << oldFolder << "keeps" << left.join(QLatin1String(", "))
                                              << "which" << path << "holds already";
            return true;
        }();
        Q_UNUSED(movedUp);
#endif
    }
    QDir().mkpath(path);
    // Mail, settings and the secret fallback live here: the folder is the owner's alone, also
    // when an older version made it readable by others.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
