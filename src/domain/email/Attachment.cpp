#include "domain/email/Attachment.h"

#include "platform/json/JsonFields.h"
#include "platform/json/OrderedJsonObject.h"

using namespace Qt::StringLiterals;

Attachment Attachment::fromJson(const QJsonObject &json)
{
    Attachment attachment;
    attachment.filename = JsonFields::optionalText(json, "filename"_L1);
    attachment.mimeType = JsonFields::optionalText(json, "mimeType"_L1);
    attachment.attachmentId = JsonFields::optionalText(json, "attachmentId"_L1);
    attachment.size = JsonFields::optionalInteger(json, "size"_L1, 0);
    return attachment;
}

QJsonObject Attachment::toJson() const
{
    return QJsonObject{
        {"filename"_L1, filename},
        {"mimeType"_L1, mimeType},
        {"attachmentId"_L1, attachmentId},
        {"size"_L1, size},
    };
}

QByteArray Attachment::toJsonText() const
{
    return OrderedJsonObject()
        .insert("filename"_L1, filename)
        .insert("mimeType"_L1, mimeType)
        .insert("attachmentId"_L1, attachmentId)
        .insert("size"_L1, size)
        .toJsonText();
}
