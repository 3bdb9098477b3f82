#include "domain/email/Email.h"

#include "platform/boxstore/BoxReader.h"
#include "platform/boxstore/BoxTextArena.h"
#include "platform/errors/Error.h"
#include "platform/json/JsonFields.h"
#include "platform/json/OrderedJsonObject.h"

#include <QJsonArray>

#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Base64 digits by character; kNotADigit for everything outside the standard alphabet, '='
// included (padding is read apart, at the very end only).
constexpr quint8 kNotADigit = 0x80;
constexpr std::array<quint8, 128> kBase64Digits = [] {
    std::array<quint8, 128> digits {};
    digits.fill(kNotADigit);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (quint8 i = 0; i < 64; ++i)
        digits[quint8(alphabet[i])] = i;
    return digits;
}();

inline quint32 base64Digit(char16_t c)
{
    return c < 128 ? kBase64Digits[c] : kNotADigit;
}

// Where the messages read here keep their texts: blocks shared among them, as an opening of the
// store makes them. Messages arrive by the thousand in an import and stay in memory; with an
// allocation per text, the long-lived texts would lie among the ones the import frees as it goes
// (the JSON's, the Base64), and malloc would keep those holes resident after the import.
BoxTextArena &keptTexts()
{
    thread_local BoxTextArena arena(std::numeric_limits<qsizetype>::max());
    return arena;
}

// A body as the server sends it: Base64 (standard alphabet, padded, canonical, no line breaks or
// spaces) of UTF-8 text. Bodies are most of a message's bytes, so they are decoded straight from
// the JSON text's UTF-16 with a table, four characters at a time, and checked once at the end.
// Accepts and refuses the Base64 that JsonFields::decodeBase64Utf8 does, with the same messages;
// bytes that are not UTF-8 become U+FFFD here.
MailBody decodeBody(const QJsonObject &json, QLatin1String key)
{
    const QString base64 = JsonFields::optionalText(json, key);
    if (base64.isEmpty())
        return {};
    const qsizetype size = base64.size();
    if (size % 4 != 0) {
        throw FormatError(u"\"%1\" is not Base64: its length %2 is not a multiple of four"_s.arg(
            key, QString::number(size)));
    }

    // Decoded straight into the shared blocks of an arena: bodies arrive by the thousand in an
    // import and stay in memory, and fresh memory touched a page at a time costs more than
    // decoding them does. Long bodies get their own allocation.
    BoxTextArena &arena = keptTexts();
    const qsizetype maxSize = size / 4 * 3;
    QByteArray ownBytes;
    char *const start = [&] {
        if (char *room = arena.utf8Room(maxSize))
            return room;
        ownBytes.resize(maxSize);
        return ownBytes.data();
    }();

    const char16_t *in = QStringView(base64).utf16();
    const int padding = in[size - 1] != u'=' ? 0 : in[size - 2] != u'=' ? 1 : 2;
    const qsizetype wholeGroups = size / 4 - (padding > 0 ? 1 : 0);
    char *out = start;
    quint32 invalid = 0;
    for (qsizetype group = 0; group < wholeGroups; ++group, in += 4, out += 3) {
        const quint32 a = base64Digit(in[0]);
        const quint32 b = base64Digit(in[1]);
        const quint32 c = base64Digit(in[2]);
        const quint32 d = base64Digit(in[3]);
        invalid |= a | b | c | d;
        const quint32 bits = a << 18 | b << 12 | c << 6 | d;
        out[0] = char(bits >> 16);
        out[1] = char(bits >> 8);
        out[2] = char(bits);
    }
    // The padded last group: two or three digits, whose bits past the last whole byte must be
    // zero, as an encoder leaves them ("QR==" would decode, but never be written back the same).
    bool strayBits = false;
    if (padding > 0) {
        const quint32 a = base64Digit(in[0]);
        const quint32 b = base64Digit(in[1]);
        const quint32 c = padding == 1 ? base64Digit(in[2]) : 0;
        invalid |= a | b | c;
        const quint32 bits = a << 18 | b << 12 | c << 6;
        *out++ = char(bits >> 16);
        if (padding == 1)
            *out++ = char(bits >> 8);
        strayBits = (padding == 1 ? bits & 0xFF : bits & 0xFFFF) != 0;
    }
    if (invalid & kNotADigit)
        throw FormatError(u"\"%1\" is not Base64: bad character or padding"_s.arg(key));
    if (strayBits)
        throw FormatError(u"\"%1\" is not Base64: the last group is not in canonical form"_s.arg(key));

    const qsizetype decodedSize = out - start;
    if (!isValidUtf8(QByteArrayView(start, decodedSize))) {
        // Real mail holds stray bytes of other encodings: each bad sequence is shown as U+FFFD
        // rather than the whole message lost. (What the arena gave is not committed.)
        return MailBody::fromCheckedUtf8(QString::fromUtf8(QByteArrayView(start, decodedSize)).toUtf8());
    }
    if (ownBytes.isNull())
        return MailBody::fromCheckedUtf8(arena.commitUtf8(start, decodedSize));
    ownBytes.truncate(decodedSize);
    return MailBody::fromCheckedUtf8(std::move(ownBytes));
}

// What the server expects back for a body.
QString encodeBody(const MailBody &body)
{
    return QString::fromLatin1(body.utf8().toBase64());
}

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
    // The fields that many messages repeat (owner, addresses, provider, labels) are shared, as an
    // opening of the store shares them.
    BoxTextArena &arena = keptTexts();
    const auto text = [&](QLatin1String key) { return arena.copy(JsonFields::optionalText(json, key)); };
    const auto repeatedText = [&](QLatin1String key) {
        return arena.copyRepeated(JsonFields::optionalText(json, key));
    };
    email.id = text("_id"_L1);
    email.emailPreview = text("email_preview"_L1);
    email.subject = text("subject"_L1);
    email.deliveredTo = repeatedText("delivered_to"_L1);
    email.replyTo = repeatedText("reply_to"_L1);
    email.receivedFrom = repeatedText("received_from"_L1);
    email.receivedDate = text("received_date"_L1);
    email.googleLabels = arena.copyRepeatedList(JsonFields::optionalTextList(json, "google_labels"_L1));
    email.textData = decodeBody(json, "text_data"_L1);

    const QJsonValue user = json.value("user"_L1);
    email.user = user.isUndefined() || user.isNull() ? Email::defaultUserId()
                                                     : arena.copyRepeated(JsonFields::requiredText(json, "user"_L1));

    email.cc = text("cc"_L1);
    email.bcc = text("bcc"_L1);
    email.attachments = readAttachments(json);
    email.provider = repeatedText("provider"_L1);
    email.senderName = repeatedText("sender_name"_L1);
    email.textHtml = decodeBody(json, "text_html"_L1);
    email.tags = arena.copyRepeatedList(JsonFields::optionalTextList(json, "tags"_L1));
    email.providerEmailId = text("provider_email_id"_L1);
    email.threadId = text("thread_id"_L1);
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
        // Only the outer message is stored under its id; a reply's id is one more text.
        if (depth == 0 && email.id.size() * 3 > maxIdBytes && email.id.toUtf8().size() > maxIdBytes) {
            throw FormatError(u"\"_id\" is longer than %1 bytes of UTF-8: %2"_s.arg(
                QString::number(maxIdBytes), QString::number(email.id.toUtf8().size())));
        }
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
        {"text_data"_L1, encodeBody(textData)},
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
        .insert("text_data"_L1, encodeBody(textData))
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
    for (const QString *field : {&id, &deliveredTo, &receivedFrom, &receivedDate, &user, &provider, &senderName,
                                 &providerEmailId, &threadId}) {
        if (field->isEmpty())
            return false;
    }
    // An empty body is no reason to lose a message: HTML-only mail shows its HTML part as text,
    // and a message with neither shows "No email body".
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

int Email::replyDepth() const
{
    int depth = 0;
    for (const Email *current = this;;) {
        const auto *nested = std::get_if<std::shared_ptr<Email>>(&current->reply);
        if (!nested || !*nested)
            return depth;
        ++depth;
        current = nested->get();
    }
}

void Email::limitReplyDepth(int levels)
{
    Email *current = this;
    for (int level = 0; level < levels; ++level) {
        const auto *nested = std::get_if<std::shared_ptr<Email>>(&current->reply);
        if (!nested || !*nested)
            return;
        current = nested->get();
    }
    if (const auto *nested = std::get_if<std::shared_ptr<Email>>(&current->reply); nested && *nested) {
        QString repliedId = (*nested)->id; // a copy: the assignment frees the message it is read from
        current->reply = std::move(repliedId);
    }
}
