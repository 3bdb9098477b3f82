/*
 * Parses KEY=VALUE text into a hash and keeps one such configuration for the whole process.
 * EnvFile::load() reads a file and hands it to parse(); the result becomes visible to the env
 * functions once it is passed to env::set(), which must happen before the first env::value().
 */
#include "platform/config/EnvFile.h"

#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"

#include <QFile>

namespace {

// Accepts ASCII letters, digits and underscores, with no digit in front. The bound of 128 is
// needed because isLetterOrNumber() also accepts letters such as "é".
bool isValidKey(QStringView key)
{
    if (key.isEmpty() || key.front().isDigit())
        return false;
    for (QChar c : key) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    }
    return true;
}

// Removes one matching pair of quotes and handles no escapes: "a b" in quotes loses them, while a
// value with a quote at one end only stays as it is.
QString unquote(QString value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

std::optional<EnvFile> &current()
{
    static std::optional<EnvFile> file;
    return file;
}

} // namespace

EnvFile EnvFile::load(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        throw IoError(QStringLiteral("Configuration file not found: %1").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Configuration file %1 cannot be read: %2").arg(path, file.errorString()));
    const QByteArray text = file.readAll();
    if (text.trimmed().isEmpty())
        throw FormatError(QStringLiteral("Configuration file is empty: %1").arg(path));
    return parse(text, path);
}

EnvFile EnvFile::parse(const QByteArray &text, const QString &source)
{
    EnvFile result;
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (qsizetype number = 0; number < lines.size(); ++number) {
        // Trimming also drops the carriage return that Windows line endings leave after the split.
        QString line = lines.at(number).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(QLatin1String("export ")))
            line = line.mid(7).trimmed();
        // Splits at the first equals sign, so A=b=c gives A the value b=c. A line starting with
        // "=" yields an empty key and is rejected below.
        const qsizetype equals = line.indexOf(u'=');
        const QString key = equals > 0 ? line.left(equals).trimmed() : QString();
        if (!isValidKey(key)) {
            qCWarning(logConfig).noquote()
                << QStringLiteral("%1:%2: not a KEY=VALUE line, ignored").arg(source).arg(number + 1);
            continue;
        }
        // A repeated key takes its last value. A '#' after a value is kept as part of it.
        result.m_values.insert(key, unquote(line.mid(equals + 1).trimmed()));
    }
    return result;
}

std::optional<QString> EnvFile::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

QString EnvFile::value(const QString &key, const QString &fallback) const
{
    // The fallback stands in for a missing key only; "KEY=" gives an empty string.
    return value(key).value_or(fallback);
}

namespace env {

void set(EnvFile file)
{
    current() = std::move(file);
}

bool isLoaded()
{
    return current().has_value();
}

void reset()
{
    current().reset();
}

std::optional<QString> value(const QString &key)
{
    if (!current())
        throw NotInitialisedError(QStringLiteral("Configuration read before it was loaded (key %1)").arg(key));
    return current()->value(key);
}

QString value(const QString &key, const QString &fallback)
{
    // A fallback does not help before set(): the inner call still throws.
    return value(key).value_or(fallback);
}

} // namespace env
