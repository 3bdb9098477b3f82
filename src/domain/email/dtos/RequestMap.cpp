/*
 * Reads text fields from a request map; the two stricter readers build on the optional one, so
 * null and wrong kinds are treated alike in all three.
 */
#include "domain/email/dtos/RequestMap.h"

#include "platform/errors/Error.h"

using namespace Qt::StringLiterals;

namespace {

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

} // namespace

// Stores a reference, not a copy: the map must outlive this reader, so never pass a temporary.
RequestMap::RequestMap(const QVariantMap &map)
    : m_map(map)
{
}

std::optional<QString> RequestMap::optionalText(QLatin1String key) const
{
    const QVariant value = m_map.value(key);
    if (isNull(value))
        return std::nullopt;
    // No conversion is attempted: the number 5 is an error, not "5".
    if (value.metaType().id() != QMetaType::QString) {
        throw FormatError(u"The request field \"%1\" must be a text, not %2"_s.arg(
            key, QLatin1String(value.metaType().name())));
    }
    return value.toString();
}

QString RequestMap::textOrEmpty(QLatin1String key) const
{
    return optionalText(key).value_or(QString());
}

QString RequestMap::requiredText(QLatin1String key) const
{
    std::optional<QString> text = optionalText(key);
    if (!text)
        throw FormatError(u"The request field \"%1\" is missing"_s.arg(key));
    // An empty text counts as present and is returned.
    return *std::move(text);
}
