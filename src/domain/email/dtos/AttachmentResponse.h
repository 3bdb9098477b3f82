#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One downloaded attachment as the server returns it. `data` stays the server's Base64 text; the
// download decodes it when it writes the file.
class AttachmentResponse
{
public:
    qint64 size = 0;
    QString data;

    // "size" must be an integer and "data" a text; missing keys and other kinds are FormatErrors.
    static AttachmentResponse fromJson(const QJsonObject &json);
    // The reply of the download of all attachments: every element must be such an object.
    static QList<AttachmentResponse> listFromJson(const QJsonArray &json);

    // Keys "size" and "data", in that order in the text form.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;

    friend bool operator==(const AttachmentResponse &, const AttachmentResponse &) = default;
};
