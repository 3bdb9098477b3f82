#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One file inlined in a send, forward or reply body. mimeType is empty when the file has none.
class SendEmailDtoAttachment
{
public:
    QString name;
    QString mimeType;
    QString base64Data;

    // Keys "name", "mimeType", "base64Data", in that order in the text form.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;

    friend bool operator==(const SendEmailDtoAttachment &, const SendEmailDtoAttachment &) = default;
};
