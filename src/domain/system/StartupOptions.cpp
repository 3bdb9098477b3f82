#include "domain/system/StartupOptions.h"

namespace startup_options {

QString envFilePath(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--env" && i + 1 < arguments.size())
            return arguments.at(i + 1);
        if (argument.startsWith(QLatin1String("--env=")))
            return argument.mid(6);
    }
    const QString fromEnvironment = qEnvironmentVariable("OSTREL_ENV_FILE");
    return fromEnvironment.isEmpty() ? packagedEnvFile : fromEnvironment;
}

} // namespace startup_options
