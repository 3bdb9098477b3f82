#pragma once

#include <QLoggingCategory>

// The program's log categories. Every line goes through Qt's logging, so a test can capture it
// and a deployment can route it; release builds print warnings and errors only (see install).
Q_DECLARE_LOGGING_CATEGORY(logCore)
Q_DECLARE_LOGGING_CATEGORY(logConfig)
Q_DECLARE_LOGGING_CATEGORY(logApi)
Q_DECLARE_LOGGING_CATEGORY(logSession)
Q_DECLARE_LOGGING_CATEGORY(logStore)
Q_DECLARE_LOGGING_CATEGORY(logRealtime)
Q_DECLARE_LOGGING_CATEGORY(logUi)

namespace logger {

// Sets the message pattern and the filter rules of this build.
void install();

// Development builds print every "ostrel.*" line; release builds their warnings and errors only.
void applyFilterRules(bool developmentBuild);

// True in development builds, where the categories print.
bool isDevelopmentBuild();

} // namespace logger
