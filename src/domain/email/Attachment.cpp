#include "domain/email/Attachment.h"

#include "platform/boxstore/BoxValue.h"
#include "platform/errors/Error.h"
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
    // The local store keeps integers up to 2^53 in magnitude, as JSON numbers from the server
    // carry them exactly: a message read with a larger size could never be stored.
    if (attachment.size > BoxValue::kMaxExactInteger || attachment.size < -BoxValue::kMaxExactInteger)
        throw FormatError(u"\"size\" is too large to be held exactly: %1"_s.arg(attachment.size));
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
