/*
 * Builds the body of a draft request from a map of form fields and a list of picked files, then
 * writes it as a JSON object or as ordered text. Files are read and encoded first, the fields are
 * checked after that, and the attachments are filled last. Both output forms list the same keys,
 * so a field added to one must be added to the other.
 */
#include "domain/email/dtos/DraftEmailDto.h"

#include "domain/email/dtos/EncodedFile.h"
#include "domain/email/dtos/RequestMap.h"
#include "platform/json/OrderedJsonObject.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// Only an absent text becomes null; a present but empty one stays "", so the two remain distinct
// in the body.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

// Both parameters are taken by value because the coroutine suspends: references could dangle by
// the time it resumes.
QCoro::Task<DraftEmailDto> DraftEmailDto::jsonWithAttachments(QVariantMap map, QList<PickedFile> files)
{
    const QList<EncodedFile> encoded = co_await EncodedFile::encodeAll(std::move(files));

    // The reader refers to `map`, which lives in the coroutine's frame until the end. Since the
    // files come first, an unreadable file is reported before a field of the wrong kind.
    const RequestMap fields(map);
    DraftEmailDto dto;
    dto.to = fields.optionalText("to"_L1);
    dto.cc = fields.optionalText("cc"_L1);
    dto.bcc = fields.optionalText("bcc"_L1);
    dto.subject = fields.optionalText("subject"_L1);
    dto.message = fields.optionalText("message"_L1);
    dto.emailProvider = fields.optionalText("email_provider"_L1);
    dto.sendFrom = fields.optionalText("send_from"_L1);

    dto.attachments.reserve(encoded.size());
    // The Base64 comes before the MIME type here, following the member order of the attachment
    // class. All three are QStrings, so a swap would still compile.
    for (const EncodedFile &file : encoded)
        dto.attachments.append(DraftEmailDtoAttachment{file.name, file.base64Data, file.mimeType});
    co_return dto;
}

QJsonObject DraftEmailDto::toJson() const
{
    QJsonArray attachmentsJson;
    for (const DraftEmailDtoAttachment &attachment : attachments)
        attachmentsJson.append(attachment.toJson());

    return QJsonObject{
        {"to"_L1, textOrNull(to)},
        {"cc"_L1, textOrNull(cc)},
        {"bcc"_L1, textOrNull(bcc)},
        {"subject"_L1, textOrNull(subject)},
        {"message"_L1, textOrNull(message)},
        {"email_provider"_L1, textOrNull(emailProvider)},
        {"send_from"_L1, textOrNull(sendFrom)},
        {"attachments"_L1, attachmentsJson},
    };
}

QByteArray DraftEmailDto::toJsonText() const
{
    // Each attachment is rendered to text by itself and inserted as finished JSON, which keeps its
    // own key order too.
    QList<QByteArray> attachmentTexts;
    attachmentTexts.reserve(attachments.size());
    for (const DraftEmailDtoAttachment &attachment : attachments)
        attachmentTexts.append(attachment.toJsonText());

    return OrderedJsonObject()
        .insert("to"_L1, textOrNull(to))
        .insert("cc"_L1, textOrNull(cc))
        .insert("bcc"_L1, textOrNull(bcc))
        .insert("subject"_L1, textOrNull(subject))
        .insert("message"_L1, textOrNull(message))
        .insert("email_provider"_L1, textOrNull(emailProvider))
        .insert("send_from"_L1, textOrNull(sendFrom))
        .insertJsonText("attachments"_L1, OrderedJsonObject::arrayText(attachmentTexts))
        .toJsonText();
}
