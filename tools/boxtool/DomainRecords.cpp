/*
 * Gives the tool the mail types of the program: it registers their adapters for reading and, under
 * the same type ids, describers that print them with named fields. ValueJson asks the registry for
 * the type id of a record and hands the record to the describer stored there, which casts it to
 * its class and builds the JSON. An email nests its attachments as bare field objects and a
 * replied message as a complete record. The name tables and the value list are matched by position
 * alone, so their order has to stay the same.
 */
#include "DomainRecords.h"

#include "ValueJson.h"

#include "domain/email/EmailAdapters.h"
#include "platform/boxstore/BoxRegistry.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>

namespace {

// The names of the fields by number, as the adapters number them.
const std::array<QString, EmailAdapter::kFieldCount> kEmailFields{
    QStringLiteral("id"),          QStringLiteral("emailPreview"), QStringLiteral("subject"),
    QStringLiteral("deliveredTo"), QStringLiteral("replyTo"),      QStringLiteral("receivedFrom"),
    QStringLiteral("receivedDate"), QStringLiteral("googleLabels"), QStringLiteral("textData"),
    QStringLiteral("user"),        QStringLiteral("cc"),           QStringLiteral("bcc"),
    QStringLiteral("attachments"), QStringLiteral("provider"),     QStringLiteral("senderName"),
    QStringLiteral("textHtml"),    QStringLiteral("tags"),         QStringLiteral("providerEmailId"),
    QStringLiteral("threadId"),    QStringLiteral("reply")};

const std::array<QString, AttachmentAdapter::kFieldCount> kAttachmentFields{
    QStringLiteral("filename"), QStringLiteral("mimeType"), QStringLiteral("attachmentId"), QStringLiteral("size")};

QJsonObject wrap(int typeId, QJsonObject fields)
{
    // The shape the tool gives every record: {"type": id, "fields": {...}}.
    return QJsonObject{{QStringLiteral("type"), typeId}, {QStringLiteral("fields"), std::move(fields)}};
}

// Returns the fields without the type wrapper. AttachmentDescriber adds it for an attachment that
// is a record of its own, while those inside an email stay bare.
QJsonObject attachmentFields(const Attachment &attachment)
{
    return QJsonObject{{kAttachmentFields[0], attachment.filename},
                       {kAttachmentFields[1], attachment.mimeType},
                       {kAttachmentFields[2], attachment.attachmentId},
                       {kAttachmentFields[3], attachment.size}};
}

QJsonObject emailRecord(const Email &email)
{
    QJsonArray attachments;
    for (const Attachment &attachment : email.attachments)
        attachments.append(attachmentFields(attachment));

    // The reply prints in one of three forms: an id as text, a held message as a full nested
    // record, and anything else, a null pointer included, as null.
    QJsonValue reply = QJsonValue::Null;
    if (const auto *id = std::get_if<QString>(&email.reply))
        reply = *id;
    else if (const auto *nested = std::get_if<std::shared_ptr<Email>>(&email.reply); nested && *nested)
        reply = emailRecord(**nested); // the reader bounds the nesting, so this recursion is bounded too

    // The position here is the field number and must match kEmailFields: values[7], the
    // googleLabels array, is stored under kEmailFields[7]. Swapping two lines would compile and
    // print values under the wrong names.
    const QJsonValue values[EmailAdapter::kFieldCount] = {
        email.id,
        email.emailPreview,
        email.subject,
        email.deliveredTo,
        email.replyTo,
        email.receivedFrom,
        email.receivedDate,
        QJsonArray::fromStringList(email.googleLabels),
        email.textData.toString(),
        email.user,
        email.cc,
        email.bcc,
        attachments,
        email.provider,
        email.senderName,
        email.textHtml.toString(),
        QJsonArray::fromStringList(email.tags),
        email.providerEmailId,
        email.threadId,
        reply,
    };
    QJsonObject fields;
    // Inserting under a name already present replaces its value, so the names have to be distinct
    // or a field would vanish from the output.
    for (std::size_t i = 0; i < kEmailFields.size(); ++i)
        fields.insert(kEmailFields[i], values[i]);
    return wrap(EmailAdapter::kTypeId, fields);
}

// The records arrive as the program's own classes, read by the program's own adapters; a record
// those adapters refuse makes the box unreadable for the tool exactly as for the program.
class EmailDescriber final : public RecordDescriber
{
public:
    QJsonValue describe(const BoxObject &record, int typeId, const ValueJson &) const override
    {
        if (const auto *email = dynamic_cast<const Email *>(&record))
            return emailRecord(*email);
        // A record that carries this type id but is of another class still prints its type, with
        // no fields.
        return wrap(typeId, {});
    }
};

class AttachmentDescriber final : public RecordDescriber
{
public:
    QJsonValue describe(const BoxObject &record, int typeId, const ValueJson &) const override
    {
        if (const auto *attachment = dynamic_cast<const Attachment *>(&record))
            return wrap(typeId, attachmentFields(*attachment));
        return wrap(typeId, {});
    }
};

} // namespace

void registerDomainRecords(BoxRegistry &registry, ValueJson &json)
{
    // Adapter and describer belong together: without the describer, ValueJson falls back to its
    // generic form, and since these records are not GenericRecord objects their fields would print
    // empty.
    registry.registerAdapter(std::make_shared<EmailAdapter>());
    registry.registerAdapter(std::make_shared<AttachmentAdapter>());
    json.addDescriber(EmailAdapter::kTypeId, std::make_shared<EmailDescriber>());
    json.addDescriber(AttachmentAdapter::kTypeId, std::make_shared<AttachmentDescriber>());
}
