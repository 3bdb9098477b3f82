#pragma once

#include <QString>

namespace logger {

// The message with secrets that addresses carry (an OAuth "state" value) hidden. install()
// passes every log line through it, Qt's own lines included.
QString scrubSecrets(const QString &message);

} // namespace logger
