#include "domain/email/Email.h"

#include "platform/errors/Error.h"
#include "platform/json/JsonFields.h"
#include "platform/json/OrderedJsonObject.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

QList<Attachment> readAttachments(const QJsonObject &json)
{
    const QJsonValue value = json.value("attachments"_L1);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw FormatError(u"\"attachments\" must be a list, not %1"_s.arg(JsonFields::kindName(value)));

    const QJsonArray array = value.toArray();
    QList<Attachment> attachments;
    attachments.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject()) {
            throw FormatError(u"\"attachments\" must hold only objects, but item %1 is %2"_s.arg(
                QString::number(i), JsonFields::kindName(element)));
        }
        try {
            attachments.append(Attachment::fromJson(element.toObject()));
        } catch (const FormatError &error) {
            throw FormatError(u"\"attachments\" item %1: %2"_s.arg(QString::number(i), error.message()));
        }
    }
    return attachments;
}

QJsonArray attachmentsJson(const QList<Attachment> &attachments)
{
    QJsonArray array;
    for (const Attachment &attachment : attachments)
        array.append(attachment.toJson());
    return array;
}

QByteArray attachmentsJsonText(const QList<Attachment> &attachments)
{
    QList<QByteArray> elements;
    elements.reserve(attachments.size());
    for (const Attachment &attachment : attachments)
        elements.append(attachment.toJsonText());
    return OrderedJsonObject::arrayText(elements);
}

void readFields(Email &email, const QJsonObject &json)
{
    email.id = JsonFields::optionalText(json, "_id"_L1);
    email.emailPreview = JsonFields::optionalText(json, "email_preview"_L1);
    email.subject = JsonFields::optionalText(json, "subject"_L1);
    email.deliveredTo = JsonFields::optionalText(json, "delivered_to"_L1);
    email.replyTo = JsonFields::optionalText(json, "reply_to"_L1);
    email.receivedFrom = JsonFields::optionalText(json, "received_from"_L1);
    email.receivedDate = JsonFields::optionalText(json, "received_date"_L1);
    email.googleLabels = JsonFields::optionalTextList(json, "google_labels"_L1);
    email.textData = JsonFields::decodeBase64Utf8(JsonFields::optionalText(json, "text_data"_L1), "text_data"_L1);

    const QJsonValue user = json.value("user"_L1);
    email.user = user.isUndefined() || user.isNull() ? Email::defaultUserId()
                                                     : JsonFields::requiredText(json, "user"_L1);

    email.cc = JsonFields::optionalText(json, "cc"_L1);
    email.bcc = JsonFields::optionalText(json, "bcc"_L1);
    email.attachments = readAttachments(json);
    email.provider = JsonFields::optionalText(json, "provider"_L1);
    email.senderName = JsonFields::optionalText(json, "sender_name"_L1);
    email.textHtml = JsonFields::decodeBase64Utf8(JsonFields::optionalText(json, "text_html"_L1), "text_html"_L1);
    email.tags = JsonFields::optionalTextList(json, "tags"_L1);
    email.providerEmailId = JsonFields::optionalText(json, "provider_email_id"_L1);
    email.threadId = JsonFields::optionalText(json, "thread_id"_L1);
}

} // namespace

QString Email::defaultUserId()
{
    return u"defaultUserId"_s;
}

Email Email::fromJson(const QJsonObject &json)
{
    return fromJsonAtDepth(json, 0);
}

Email Email::fromJsonAtDepth(const QJsonObject &json, int depth)
{
    Email email;
    try {
        readFields(email, json);
    } catch (const FormatError &error) {
        if (depth == 0)
            throw;
        throw FormatError(u"In the reply at level %1: %2"_s.arg(QString::number(depth), error.message()));
    }

    // Any kind other than text or object (a number, a list, null) means no reply: the message is
    // still worth showing without it.
    const QJsonValue reply = json.value("reply"_L1);
    if (reply.isString()) {
        email.reply = reply.toString();
    } else if (reply.isObject()) {
        if (depth >= maxReplyDepth) {
            throw FormatError(
                u"\"reply\" is nested more than %1 levels deep"_s.arg(QString::number(maxReplyDepth)));
        }
        email.reply = std::make_shared<Email>(fromJsonAtDepth(reply.toObject(), depth + 1));
    }
    return email;
}

QJsonObject Email::toJson() const
{
    QJsonValue replyJson = QJsonValue::Null;
    if (const auto *replyText = std::get_if<QString>(&reply))
        replyJson = *replyText;
    else if (const auto *replyEmail = std::get_if<std::shared_ptr<Email>>(&reply); replyEmail && *replyEmail)
        replyJson = (*replyEmail)->toJson();

    return QJsonObject{
        {"id"_L1, id},
        {"email_preview"_L1, emailPreview},
        {"thread_id"_L1, threadId},
        {"subject"_L1, subject},
        {"delivered_to"_L1, deliveredTo},
        {"reply_to"_L1, replyTo},
        {"received_from"_L1, receivedFrom},
        {"received_date"_L1, receivedDate},
        {"cc"_L1, cc},
        {"bcc"_L1, bcc},
        {"google_labels"_L1, QJsonArray::fromStringList(googleLabels)},
        {"attachments"_L1, attachmentsJson(attachments)},
        {"text_data"_L1, JsonFields::encodeBase64Utf8(textData)},
        {"user"_L1, user},
        {"tags"_L1, QJsonArray::fromStringList(tags)},
        {"provider_email_id"_L1, providerEmailId},
        {"reply"_L1, replyJson},
    };
}

QByteArray Email::toJsonText() const
{
    QByteArray replyText = OrderedJsonObject::valueText(QJsonValue::Null);
    if (const auto *replyId = std::get_if<QString>(&reply))
        replyText = OrderedJsonObject::valueText(*replyId);
    else if (const auto *replyEmail = std::get_if<std::shared_ptr<Email>>(&reply); replyEmail && *replyEmail)
        replyText = (*replyEmail)->toJsonText();

    return OrderedJsonObject()
        .insert("id"_L1, id)
        .insert("email_preview"_L1, emailPreview)
        .insert("thread_id"_L1, threadId)
        .insert("subject"_L1, subject)
        .insert("delivered_to"_L1, deliveredTo)
        .insert("reply_to"_L1, replyTo)
        .insert("received_from"_L1, receivedFrom)
        .insert("received_date"_L1, receivedDate)
        .insert("cc"_L1, cc)
        .insert("bcc"_L1, bcc)
        .insert("google_labels"_L1, QJsonArray::fromStringList(googleLabels))
        .insertJsonText("attachments"_L1, attachmentsJsonText(attachments))
        .insert("text_data"_L1, JsonFields::encodeBase64Utf8(textData))
        .insert("user"_L1, user)
        .insert("tags"_L1, QJsonArray::fromStringList(tags))
        .insert("provider_email_id"_L1, providerEmailId)
        .insertJsonText("reply"_L1, replyText)
        .toJsonText();
}

Email Email::empty()
{
    return Email();
}

bool Email::isValid() const
{
    for (const QString *field : {&id, &deliveredTo, &receivedFrom, &receivedDate, &textData, &user, &provider,
                                 &senderName, &textHtml, &providerEmailId, &threadId}) {
        if (field->isEmpty())
            return false;
    }
    return true;
}

QString Email::replyId() const
{
    if (const auto *replyText = std::get_if<QString>(&reply))
        return *replyText;
    if (const auto *replyEmail = std::get_if<std::shared_ptr<Email>>(&reply); replyEmail && *replyEmail)
        return (*replyEmail)->id;
    return {};
}
