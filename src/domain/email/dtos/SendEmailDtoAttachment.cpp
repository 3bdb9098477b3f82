/*
 * Writes one inlined file as a JSON object or as text; the text form goes through the ordered
 * builder because QJsonObject would sort "base64Data" to the front.
 */
#include "domain/email/dtos/SendEmailDtoAttachment.h"

#include "platform/json/OrderedJsonObject.h"

using namespace Qt::StringLiterals;

QJsonObject SendEmailDtoAttachment::toJson() const
{
    return QJsonObject{
        {"name"_L1, name},
        {"mimeType"_L1, mimeType},
        {"base64Data"_L1, base64Data},
    };
}

QByteArray SendEmailDtoAttachment::toJsonText() const
{
    return OrderedJsonObject()
        .insert("name"_L1, name)
        .insert("mimeType"_L1, mimeType)
        .insert("base64Data"_L1, base64Data)
        .toJsonText();
}
