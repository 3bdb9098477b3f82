#pragma once

#include <QLatin1String>
#include <QString>
#include <QVariantMap>

#include <optional>

// Reads the fields of a request map built by the compose form or the reply box. The map holds
// values of any kind; a field must hold a QString or nothing. Null (an invalid QVariant or a
// nullptr, as QML's null arrives) counts as nothing. Errors are FormatErrors naming the key.
class RequestMap
{
public:
    explicit RequestMap(const QVariantMap &map);

    // Missing or null gives no value; a value that is not a text is an error.
    std::optional<QString> optionalText(QLatin1String key) const;
    // Missing or null gives the empty text; a value that is not a text is an error.
    QString textOrEmpty(QLatin1String key) const;
    // Missing, null or a value that is not a text is an error.
    QString requiredText(QLatin1String key) const;

private:
    const QVariantMap &m_map;
};
