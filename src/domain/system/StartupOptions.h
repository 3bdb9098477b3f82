#pragma once

#include <QStringList>

namespace startup_options {

// The packaged configuration, built into the program's resources.
inline const QString packagedEnvFile = QStringLiteral(":/config/.env");

// Which configuration file to read: "--env FILE" on the command line, else the environment
// setting OSTREL_ENV_FILE, else the packaged one.
QString envFilePath(const QStringList &arguments);

} // namespace startup_options
