/*
 * Builds the body of a send request from a map of form fields and a list of picked files, then
 * writes it as a JSON object or as ordered text. It waits for all the files to be encoded before
 * it reads the fields, and an error in either step leaves the caller without a body. Unlike a
 * draft, it insists on some fields, which are therefore plain strings and are never written as
 * null.
 */
#include "domain/email/dtos/SendEmailDto.h"

#include "domain/email/dtos/EncodedFile.h"
#include "domain/email/dtos/RequestMap.h"
#include "platform/json/OrderedJsonObject.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// Used for the optional fields only. An absent "cc" is written as null, while an empty one is
// written as "".
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

// The map and the list are owned by the coroutine, so they stay valid across the wait below
// whatever the caller does with its own copies.
QCoro::Task<SendEmailDto> SendEmailDto::jsonWithAttachments(QVariantMap map, QList<PickedFile> files)
{
    const QList<EncodedFile> encoded = co_await EncodedFile::encodeAll(std::move(files));

    const RequestMap fields(map);
    SendEmailDto dto;
    // A missing recipient does not fail here but gives "", whereas a missing "message" two steps
    // on throws. A "message" that is present but empty passes.
    dto.to = fields.textOrEmpty("to"_L1);
    dto.cc = fields.optionalText("cc"_L1);
    dto.bcc = fields.optionalText("bcc"_L1);
    dto.subject = fields.optionalText("subject"_L1);
    dto.message = fields.requiredText("message"_L1);
    dto.emailProvider = fields.requiredText("email_provider"_L1);
    dto.sendFrom = fields.requiredText("send_from"_L1);

    dto.attachments.reserve(encoded.size());
    // The MIME type comes before the Base64, the reverse of the draft attachment. The values are
    // matched by position and share one type, so the compiler would not notice an exchange.
    for (const EncodedFile &file : encoded)
        dto.attachments.append(SendEmailDtoAttachment{file.name, file.mimeType, file.base64Data});
    co_return dto;
}

QJsonObject SendEmailDto::toJson() const
{
    QJsonArray attachmentsJson;
    for (const SendEmailDtoAttachment &attachment : attachments)
        attachmentsJson.append(attachment.toJson());

    return QJsonObject{
        {"to"_L1, to},
        {"cc"_L1, textOrNull(cc)},
        {"bcc"_L1, textOrNull(bcc)},
        {"subject"_L1, textOrNull(subject)},
        {"message"_L1, message},
        {"email_provider"_L1, emailProvider},
        {"send_from"_L1, sendFrom},
        {"attachments"_L1, attachmentsJson},
    };
}

QByteArray SendEmailDto::toJsonText() const
{
    // Attachments go in as finished JSON text, since passing them through QJsonObject would sort
    // their keys and lose the order.
    QList<QByteArray> attachmentTexts;
    attachmentTexts.reserve(attachments.size());
    for (const SendEmailDtoAttachment &attachment : attachments)
        attachmentTexts.append(attachment.toJsonText());

    return OrderedJsonObject()
        .insert("to"_L1, to)
        .insert("cc"_L1, textOrNull(cc))
        .insert("bcc"_L1, textOrNull(bcc))
        .insert("subject"_L1, textOrNull(subject))
        .insert("message"_L1, message)
        .insert("email_provider"_L1, emailProvider)
        .insert("send_from"_L1, sendFrom)
        .insertJsonText("attachments"_L1, OrderedJsonObject::arrayText(attachmentTexts))
        .toJsonText();
}
