#include "platform/system/DataLocation.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

QString dataDirectory()
{
    QString path = qEnvironmentVariable("OSTREL_DATA_DIR");
    if (path.isEmpty()) {
#ifdef Q_OS_WIN
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Ostrel");
#else
        path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
    }
    QDir().mkpath(path);
    // Mail, settings and the secret fallback live here: the folder is the owner's alone, also
    // when an older version made it readable by others.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
