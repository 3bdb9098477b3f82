#include "platform/logging/Logger.h"

Q_LOGGING_CATEGORY(logCore, "ostrel.core")
Q_LOGGING_CATEGORY(logConfig, "ostrel.config")
Q_LOGGING_CATEGORY(logApi, "ostrel.api")
Q_LOGGING_CATEGORY(logSession, "ostrel.session")
Q_LOGGING_CATEGORY(logStore, "ostrel.store")
Q_LOGGING_CATEGORY(logRealtime, "ostrel.realtime")
Q_LOGGING_CATEGORY(logUi, "ostrel.ui")

namespace logger {

bool isDevelopmentBuild()
{
#ifdef OSTREL_DEVELOPMENT_BUILD
    return true;
#else
    return false;
#endif
}

void install()
{
    qSetMessagePattern(QStringLiteral(
        "%{time hh:mm:ss.zzz} %{if-debug}D%{endif}%{if-info}I%{endif}%{if-warning}W%{endif}"
        "%{if-critical}C%{endif}%{if-fatal}F%{endif} [%{category}] %{message}"));
    if (!isDevelopmentBuild())
        QLoggingCategory::setFilterRules(QStringLiteral("ostrel.*=false"));
}

} // namespace logger
