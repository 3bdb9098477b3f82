#include "platform/logging/Logger.h"

#include "platform/logging/LogScrubbing.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(logCore, "ostrel.core")
Q_LOGGING_CATEGORY(logConfig, "ostrel.config")
Q_LOGGING_CATEGORY(logApi, "ostrel.api")
Q_LOGGING_CATEGORY(logSession, "ostrel.session")
Q_LOGGING_CATEGORY(logStore, "ostrel.store")
Q_LOGGING_CATEGORY(logRealtime, "ostrel.realtime")
Q_LOGGING_CATEGORY(logUi, "ostrel.ui")

namespace logger {

namespace {

QtMessageHandler g_nextHandler = nullptr;

void scrubbingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_nextHandler(type, context, scrubSecrets(message));
}

} // namespace

QString scrubSecrets(const QString &message)
{
    if (!message.contains(QLatin1String("state=")))
        return message;
    // An OAuth "state" carries a session or sign-in token; whoever logs the address (the
    // platform's browser launcher does when it fails) must not write it out.
    static const QRegularExpression oauthState(QStringLiteral("([?&]state=)[^&\\s'\"]*"));
    QString scrubbed = message;
    scrubbed.replace(oauthState, QStringLiteral("\\1<hidden>"));
    return scrubbed;
}

bool isDevelopmentBuild()
{
#ifdef OSTREL_DEVELOPMENT_BUILD
    return true;
#else
    return false;
#endif
}

void applyFilterRules(bool developmentBuild)
{
    // Warnings and errors say that something went wrong (a damaged box, a refused write): a
    // release build keeps them, and drops only the chatter.
    QLoggingCategory::setFilterRules(developmentBuild ? QString()
                                                      : QStringLiteral("ostrel.*.debug=false\n"
                                                                       "ostrel.*.info=false"));
}

void install()
{
    qSetMessagePattern(QStringLiteral(
        "%{time hh:mm:ss.zzz} %{if-debug}D%{endif}%{if-info}I%{endif}%{if-warning}W%{endif}"
        "%{if-critical}C%{endif}%{if-fatal}F%{endif} [%{category}] %{message}"));
    applyFilterRules(isDevelopmentBuild());
    if (!g_nextHandler)
        g_nextHandler = qInstallMessageHandler(scrubbingHandler);
}

} // namespace logger
