#pragma once

#include <QHash>
#include <QString>

#include <optional>

// A ".env" configuration: KEY=VALUE lines, '#' comments and blank lines ignored. Values may be
// wrapped in single or double quotes. Lines that are not KEY=VALUE are skipped with a warning,
// so one stray line does not keep the program from starting.
class EnvFile
{
public:
    // Reads and parses a file (a resource path such as ":/config/.env" works too).
    // Throws IoError when the file is missing or unreadable and FormatError when it is empty.
    static EnvFile load(const QString &path);
    static EnvFile parse(const QByteArray &text, const QString &source = {});

    std::optional<QString> value(const QString &key) const;
    QString value(const QString &key, const QString &fallback) const;
    const QHash<QString, QString> &values() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};

// The process-wide configuration, read once at start. Looking a key up before it has been
// loaded is a programming error and throws NotInitialisedError.
namespace env {

void set(EnvFile file);
bool isLoaded();
void reset(); // tests only
std::optional<QString> value(const QString &key);
QString value(const QString &key, const QString &fallback);

} // namespace env
