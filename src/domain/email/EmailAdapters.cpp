#include "domain/email/EmailAdapters.h"

#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxFormat.h"
#include "platform/boxstore/BoxReader.h"
#include "platform/boxstore/BoxRegistry.h"
#include "platform/boxstore/BoxValue.h"
#include "platform/boxstore/BoxWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace {

// The fields of one stored record by number; a later pair with the same number replaces an
// earlier one, and numbers the record does not know are read and dropped. Texts of the fields in
// keptAsUtf8 stay UTF-8 (in utf8Texts) or, when the record is read from a box's file, in that file
// (storedTexts) until they are asked for; those fields' other values are read as any other.
template<std::size_t N>
struct StoredFields
{
    std::array<std::optional<BoxValue>, N> values;
    std::array<std::optional<QByteArray>, N> utf8Texts;
    std::array<BoxStoredText, N> storedTexts;
};

template<std::size_t N>
StoredFields<N> readFields(BoxReader &reader, std::initializer_list<quint8> keptAsUtf8 = {})
{
    StoredFields<N> fields;
    const int count = reader.readByte();
    for (int i = 0; i < count; ++i) {
        const quint8 number = reader.readByte();
        const bool known = number < N;
        if (known && reader.peekTag() == boxformat::kTagText
            && std::find(keptAsUtf8.begin(), keptAsUtf8.end(), number) != keptAsUtf8.end()) {
            reader.readByte();
            const quint32 size = reader.readUint32();
            if (size > 0 && reader.canLeaveTextsInFile()) {
                fields.storedTexts[number] = reader.leaveTextInFile(size);
                fields.utf8Texts[number].reset();
            } else {
                fields.utf8Texts[number] = reader.readUtf8Text(size);
                fields.storedTexts[number] = BoxStoredText();
            }
            fields.values[number].reset();
            continue;
        }
        BoxValue value = reader.readValue();
        if (known) {
            fields.values[number] = std::move(value);
            fields.utf8Texts[number].reset();
            fields.storedTexts[number] = BoxStoredText();
        }
    }
    return fields;
}

[[noreturn]] void fail(const char *record, int number, const QString &problem)
{
    throw BoxError(QStringLiteral("%1 field %2 %3").arg(QLatin1String(record)).arg(number).arg(problem));
}

QString textField(const std::optional<BoxValue> &field, const char *record, int number)
{
    if (!field)
        fail(record, number, QStringLiteral("is missing"));
    if (const QString *text = field->text())
        return *text;
    fail(record, number, u"holds " + BoxValue::kindName(field->kind()) + u" instead of a text");
}

template<std::size_t N>
MailBody bodyField(const StoredFields<N> &fields, const char *record, int number)
{
    if (!fields.storedTexts[number].isNull())
        return MailBody::inStore(fields.storedTexts[number]);
    if (const auto &utf8 = fields.utf8Texts[number])
        return MailBody::fromCheckedUtf8(*utf8);
    // Not a text: textField names what it holds instead.
    return textField(fields.values[number], record, number);
}

QStringList textListField(const std::optional<BoxValue> &field, const char *record, int number)
{
    if (!field)
        fail(record, number, QStringLiteral("is missing"));
    if (const QStringList *texts = field->textList())
        return *texts;
    // A list written by another writer may come untyped; it still has to hold texts only.
    if (const BoxValue::List *list = field->list()) {
        QStringList texts;
        texts.reserve(qsizetype(list->size()));
        for (const BoxValue &item : *list) {
            if (!item.text())
                fail(record, number, QStringLiteral("holds a list with an item that is not a text"));
            texts.append(*item.text());
        }
        return texts;
    }
    fail(record, number, u"holds " + BoxValue::kindName(field->kind()) + u" instead of a list of texts");
}

QList<Attachment> attachmentListField(const std::optional<BoxValue> &field, int number)
{
    if (!field)
        fail("Email", number, QStringLiteral("is missing"));
    QList<Attachment> attachments;
    if (const BoxValue::List *list = field->list()) {
        attachments.reserve(qsizetype(list->size()));
        for (const BoxValue &item : *list) {
            const auto attachment = item.recordAs<Attachment>();
            if (!attachment)
                fail("Email", number, QStringLiteral("holds a list with an item that is not an attachment"));
            attachments.append(*attachment);
        }
        return attachments;
    }
    // An empty list may have been written as an empty typed list.
    const bool emptyTyped = (field->textList() && field->textList()->isEmpty())
        || (field->integerList() && field->integerList()->isEmpty());
    if (!emptyTyped)
        fail("Email", number, u"holds " + BoxValue::kindName(field->kind()) + u" instead of a list of attachments");
    return attachments;
}

// The general reading of a mail record: any field order, repeated or unknown numbers, and the
// error that names the first field (by number) that is missing or of the wrong kind.
std::shared_ptr<Email> readEmailFields(BoxReader &reader)
{
    const auto fields = readFields<EmailAdapter::kFieldCount>(reader, {8, 15});
    const auto &f = fields.values;
    auto email = reader.makeRecord<Email>();
    email->id = textField(f[0], "Email", 0);
    email->emailPreview = textField(f[1], "Email", 1);
    email->subject = textField(f[2], "Email", 2);
    email->deliveredTo = textField(f[3], "Email", 3);
    email->replyTo = textField(f[4], "Email", 4);
    email->receivedFrom = textField(f[5], "Email", 5);
    email->receivedDate = textField(f[6], "Email", 6);
    email->googleLabels = textListField(f[7], "Email", 7);
    email->textData = bodyField(fields, "Email", 8);
    email->user = textField(f[9], "Email", 9);
    email->cc = textField(f[10], "Email", 10);
    email->bcc = textField(f[11], "Email", 11);
    email->attachments = attachmentListField(f[12], 12);
    email->provider = textField(f[13], "Email", 13);
    email->senderName = textField(f[14], "Email", 14);
    email->textHtml = bodyField(fields, "Email", 15);
    email->tags = textListField(f[16], "Email", 16);
    email->providerEmailId = textField(f[17], "Email", 17);
    email->threadId = textField(f[18], "Email", 18);
    if (const auto &reply = f[19]) {
        if (const QString *id = reply->text())
            email->reply = *id;
        else if (auto nested = reply->recordAs<Email>())
            email->reply = std::move(nested);
        else if (!reply->isNull())
            fail("Email", 19, u"holds " + BoxValue::kindName(reply->kind()) + u" instead of a reply");
    }
    return email;
}

std::shared_ptr<Attachment> readAttachmentFields(BoxReader &reader)
{
    const auto f = readFields<AttachmentAdapter::kFieldCount>(reader).values;
    auto attachment = std::make_shared<Attachment>();
    attachment->filename = textField(f[0], "Attachment", 0);
    attachment->mimeType = textField(f[1], "Attachment", 1);
    attachment->attachmentId = textField(f[2], "Attachment", 2);
    if (!f[3])
        fail("Attachment", 3, QStringLiteral("is missing"));
    if (const qint64 *size = f[3]->integer())
        attachment->size = *size;
    else if (const double *real = f[3]->real();
             real && std::isfinite(*real) && std::abs(*real) < 9.0e15 && std::trunc(*real) == *real)
        attachment->size = qint64(*real);
    else
        fail("Attachment", 3, u"holds " + BoxValue::kindName(f[3]->kind()) + u" instead of a number");
    return attachment;
}

// The fast path of an opening: records exactly as writeRecord lays them out (every field once, in
// order, each of the kind it is written as) are read straight into the record, with no value in
// between. At the first thing that differs - another order, an unknown field, a value of another
// kind - it gives up, and the caller reads the record again from its start the general way, which
// accepts or refuses it exactly as before. Malformed bytes throw from either path alike: both read
// the same bytes in the same order.
class FieldsInOrder
{
public:
    FieldsInOrder(BoxReader &reader, int fieldCount) : m_reader(reader), m_start(reader.position())
    {
        m_ok = reader.readByte() == fieldCount;
    }

    bool ok() const { return m_ok; }
    BoxReader &reader() const { return m_reader; }
    // Ends the fast path here: what follows is read the general way.
    bool fail()
    {
        m_ok = false;
        return false;
    }
    // Puts the reader back at the record's start, for the general reading.
    void giveUp()
    {
        m_ok = false;
        m_reader.rewind(m_start);
    }

    // Past the number of the next pair when that is number and its value's tag is tag (any tag
    // when none is given); nothing is read otherwise, and the fast path ends.
    bool field(quint8 number, std::optional<quint8> tag = std::nullopt)
    {
        m_ok = m_ok && m_reader.remaining() >= 2 && m_reader.peekByte(0) == number
            && (!tag || m_reader.peekByte(1) == *tag);
        if (m_ok)
            m_reader.skip(1);
        return m_ok;
    }
    bool text(quint8 number, QString &into) { return textBy<&BoxReader::readText>(number, into); }
    // A text that many records repeat (an owner, a sender): equal ones share one QString.
    bool repeatedText(quint8 number, QString &into) { return textBy<&BoxReader::readRepeatedText>(number, into); }
    // Label lists repeat the same way.
    bool textList(quint8 number, QStringList &into)
    {
        if (!field(number, boxformat::kTagTextList))
            return false;
        into = m_reader.readRepeatedTextList();
        return true;
    }
    bool body(quint8 number, MailBody &into)
    {
        if (!field(number, boxformat::kTagText))
            return false;
        m_reader.skip(1);
        const quint32 size = m_reader.readUint32();
        if (size > 0 && m_reader.canLeaveTextsInFile())
            into = MailBody::inStore(m_reader.leaveTextInFile(size));
        else
            into = MailBody::fromCheckedUtf8(m_reader.readUtf8Text(size));
        return true;
    }
    // The next value of field number, whatever its kind.
    std::optional<BoxValue> value(quint8 number)
    {
        if (!field(number))
            return std::nullopt;
        return m_reader.readValue();
    }

private:
    // The reading is a template argument so that the call stays direct: this runs for every field.
    template<QString (BoxReader::*read)(qsizetype)>
    bool textBy(quint8 number, QString &into)
    {
        if (!field(number, boxformat::kTagText))
            return false;
        m_reader.skip(1);
        into = (m_reader.*read)(m_reader.readUint32());
        return true;
    }

    BoxReader &m_reader;
    qsizetype m_start;
    bool m_ok = true;
};

bool readAttachmentFieldsInOrder(FieldsInOrder &in, Attachment &into)
{
    if (!in.text(0, into.filename) || !in.repeatedText(1, into.mimeType) || !in.text(2, into.attachmentId))
        return false;
    const std::optional<BoxValue> size = in.value(3);
    if (!size || !size->integer())
        return in.fail();
    into.size = *size->integer();
    return true;
}

// A message's attachments as written: a list of attachment records, each laid out in order, read
// straight into the message's list (no value, no record of their own in between).
bool readAttachmentsInOrder(FieldsInOrder &in, quint8 number, QList<Attachment> &into)
{
    BoxReader &reader = in.reader();
    constexpr quint8 kItemTag = boxformat::kFirstRecordTag + AttachmentAdapter::kTypeId;
    if (!in.field(number, boxformat::kTagList))
        return false;
    reader.skip(1);
    const quint32 count = reader.readUint32();
    if (count == 0)
        return true;
    if (count > quint32(reader.remaining()))
        return in.fail(); // refused, with its message, the general way
    // Records of that tag are attachments only where the registry says so.
    const BoxRegistry *registry = reader.registry();
    if (!registry || !dynamic_cast<const AttachmentAdapter *>(registry->adapterForTypeId(AttachmentAdapter::kTypeId)))
        return in.fail();
    into.reserve(qsizetype(std::min<quint32>(count, 16)));
    for (quint32 i = 0; i < count; ++i) {
        if (reader.remaining() < 1 || reader.peekByte(0) != kItemTag)
            return in.fail();
        reader.skip(1);
        FieldsInOrder item(reader, AttachmentAdapter::kFieldCount);
        if (!item.ok() || !readAttachmentFieldsInOrder(item, into.emplace_back()))
            return in.fail();
    }
    return true;
}

std::shared_ptr<Email> readEmailInOrder(FieldsInOrder &in)
{
    auto email = in.reader().makeRecord<Email>();
    if (!in.text(0, email->id) || !in.text(1, email->emailPreview) || !in.text(2, email->subject)
        || !in.repeatedText(3, email->deliveredTo) || !in.repeatedText(4, email->replyTo)
        || !in.repeatedText(5, email->receivedFrom) || !in.text(6, email->receivedDate)
        || !in.textList(7, email->googleLabels) || !in.body(8, email->textData) || !in.repeatedText(9, email->user)
        || !in.text(10, email->cc) || !in.text(11, email->bcc))
        return nullptr;
    if (!readAttachmentsInOrder(in, 12, email->attachments))
        return nullptr;
    if (!in.repeatedText(13, email->provider) || !in.repeatedText(14, email->senderName)
        || !in.body(15, email->textHtml) || !in.textList(16, email->tags) || !in.text(17, email->providerEmailId)
        || !in.text(18, email->threadId))
        return nullptr;
    const std::optional<BoxValue> reply = in.value(19);
    if (!reply)
        return nullptr;
    if (const QString *id = reply->text())
        email->reply = *id;
    else if (auto nested = reply->recordAs<Email>())
        email->reply = std::move(nested);
    else if (!reply->isNull())
        return nullptr;
    return email;
}

std::shared_ptr<Attachment> readAttachmentInOrder(FieldsInOrder &in)
{
    auto attachment = std::make_shared<Attachment>();
    return readAttachmentFieldsInOrder(in, *attachment) ? attachment : nullptr;
}

// The record on the fast path when it is laid out as written, else read again the general way.
template<typename T>
std::shared_ptr<T> readFastOrGenerally(BoxReader &reader, int fieldCount,
                                       std::shared_ptr<T> (*inOrder)(FieldsInOrder &),
                                       std::shared_ptr<T> (*generally)(BoxReader &))
{
    FieldsInOrder in(reader, fieldCount);
    if (auto record = in.ok() ? inOrder(in) : nullptr; record && in.ok())
        return record;
    in.giveUp();
    return generally(reader);
}

} // namespace

std::shared_ptr<Email> EmailAdapter::readRecord(BoxReader &reader) const
{
    return readFastOrGenerally(reader, kFieldCount, readEmailInOrder, readEmailFields);
}

void EmailAdapter::writeRecord(BoxWriter &writer, const Email &email) const
{
    BoxValue::List attachments;
    attachments.reserve(std::size_t(email.attachments.size()));
    for (const Attachment &attachment : email.attachments)
        attachments.emplace_back(std::make_shared<Attachment>(attachment));

    BoxValue reply;
    if (const auto *id = std::get_if<QString>(&email.reply))
        reply = *id;
    else if (const auto *nested = std::get_if<std::shared_ptr<Email>>(&email.reply); nested && *nested)
        reply = *nested;

    writer.writeByte(kFieldCount);
    writer.writeField(0, email.id);
    writer.writeField(1, email.emailPreview);
    writer.writeField(2, email.subject);
    writer.writeField(3, email.deliveredTo);
    writer.writeField(4, email.replyTo);
    writer.writeField(5, email.receivedFrom);
    writer.writeField(6, email.receivedDate);
    writer.writeField(7, email.googleLabels);
    writer.writeByte(8);
    writer.writeTextLeftInFile(email.textData.utf8());
    writer.writeField(9, email.user);
    writer.writeField(10, email.cc);
    writer.writeField(11, email.bcc);
    writer.writeField(12, std::move(attachments));
    writer.writeField(13, email.provider);
    writer.writeField(14, email.senderName);
    writer.writeByte(15);
    writer.writeTextLeftInFile(email.textHtml.utf8());
    writer.writeField(16, email.tags);
    writer.writeField(17, email.providerEmailId);
    writer.writeField(18, email.threadId);
    writer.writeField(19, reply);
}

void EmailAdapter::recordTextsStored(const Email &email, std::span<const BoxStoredText> texts) const
{
    // In the order writeRecord wrote them. An empty body stays as it is: a reading keeps those
    // in memory too (they cost nothing).
    Q_ASSERT(texts.size() == 2);
    if (texts.size() != 2)
        return;
    if (texts[0].size() > 0)
        email.textData.leaveInStore(texts[0]);
    if (texts[1].size() > 0)
        email.textHtml.leaveInStore(texts[1]);
}

void EmailAdapter::recordTextsLeavingFile(const Email &email) const
{
    for (const Email *message = &email; message;) {
        message->textData.utf8();
        message->textHtml.utf8();
        const auto *nested = std::get_if<std::shared_ptr<Email>>(&message->reply);
        message = nested ? nested->get() : nullptr;
    }
}

std::shared_ptr<Attachment> AttachmentAdapter::readRecord(BoxReader &reader) const
{
    return readFastOrGenerally(reader, kFieldCount, readAttachmentInOrder, readAttachmentFields);
}

void AttachmentAdapter::writeRecord(BoxWriter &writer, const Attachment &attachment) const
{
    writer.writeByte(kFieldCount);
    writer.writeField(0, attachment.filename);
    writer.writeField(1, attachment.mimeType);
    writer.writeField(2, attachment.attachmentId);
    writer.writeField(3, attachment.size);
}
