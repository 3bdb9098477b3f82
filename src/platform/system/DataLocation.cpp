#include "platform/system/DataLocation.h"

#include <QDir>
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
    return path;
}
