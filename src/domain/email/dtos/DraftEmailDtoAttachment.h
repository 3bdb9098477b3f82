#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One file inlined in a draft body. mimeType is empty when the file has none.
class DraftEmailDtoAttachment
{
public:
    QString name;
    QString base64Data;
    QString mimeType;

    // Keys "name", "mimeType", "base64Data", in that order in the text form.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;

    friend bool operator==(const DraftEmailDtoAttachment &, const DraftEmailDtoAttachment &) = default;
};
