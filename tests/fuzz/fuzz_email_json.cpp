// Reads the fuzzer's bytes as the server's JSON for a message (an object, or a list of them as an
// import sends), then checks what must hold for any message the reader accepts: its two written
// forms say the same, reading the written form back gives the same message, and the local
// store takes it (its id as a key, the record however deep its replies) and its record form keeps
// every field, replies and attachments included (texts as UTF-8).
#include "domain/email/Email.h"
#include "domain/email/EmailAdapters.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxKey.h"
#include "platform/boxstore/BoxReader.h"
#include "platform/boxstore/BoxRegistry.h"
#include "platform/boxstore/BoxValue.h"
#include "platform/boxstore/BoxWriter.h"
#include "platform/errors/Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

const BoxRegistry &registry()
{
    static const BoxRegistry instance = [] {
        BoxRegistry r;
        r.registerAdapter(std::make_shared<EmailAdapter>());
        r.registerAdapter(std::make_shared<AttachmentAdapter>());
        return r;
    }();
    return instance;
}

// The written form names the id "id"; the server's form, which the reader takes, "_id".
QJsonObject asServerSends(QJsonObject written)
{
    written.insert(QStringLiteral("_id"), written.take(QStringLiteral("id")));
    const QJsonValue reply = written.value(QStringLiteral("reply"));
    if (reply.isObject())
        written.insert(QStringLiteral("reply"), asServerSends(reply.toObject()));
    return written;
}

// The store keeps texts as UTF-8 and has always written a lone surrogate as '?'.
QString asStored(const QString &text)
{
    return QString::fromUtf8(text.toUtf8());
}

QJsonValue asStored(const QJsonValue &value)
{
    if (value.isString())
        return asStored(value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &element : value.toArray())
            array.append(asStored(element));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = asStored(QJsonValue(it.value()));
        return object;
    }
    return value;
}

// What the written form leaves out, compared along the whole reply chain as the store keeps it.
bool sameUnwrittenFields(const Email &a, const Email &b)
{
    if (a.provider != asStored(b.provider) || a.senderName != asStored(b.senderName) || !(a.textHtml == b.textHtml))
        return false;
    const auto *nestedA = std::get_if<std::shared_ptr<Email>>(&a.reply);
    const auto *nestedB = std::get_if<std::shared_ptr<Email>>(&b.reply);
    if (!nestedA || !*nestedA)
        return !nestedB || !*nestedB;
    return nestedB && *nestedB && sameUnwrittenFields(**nestedA, **nestedB);
}

void checkMessage(const QJsonObject &json)
{
    std::shared_ptr<Email> email;
    try {
        email = std::make_shared<Email>(Email::fromJson(json));
    } catch (const FormatError &) {
        return;
    }

    const QByteArray text = email->toJsonText();
    QJsonParseError error;
    const QJsonDocument written = QJsonDocument::fromJson(text, &error);
    check(error.error == QJsonParseError::NoError && written.isObject(), "the ordered written form is not JSON");
    check(written.object() == email->toJson(), "the two written forms disagree");

    try {
        const Email again = Email::fromJson(asServerSends(written.object()));
        check(again.toJsonText() == text, "reading the written form back changed the message");
    } catch (const FormatError &refusal) {
        std::fprintf(stderr, "written form refused: %s\n", qPrintable(refusal.message()));
        std::abort();
    }

    QByteArray stored;
    try {
        // Stored under its id, as a record: neither may refuse what the reader accepted.
        BoxKey(email->id).validate();
        BoxWriter writer(stored, &registry());
        writer.writeValue(BoxValue(email));
        BoxReader reader(stored, &registry());
        const auto read = reader.readValue().recordAs<Email>();
        check(read != nullptr && reader.atEnd(), "the stored record does not read back as one message");
        const QJsonObject expected = asStored(QJsonValue(written.object())).toObject();
        check(read->toJson() == expected && sameUnwrittenFields(*read, *email), "the stored record lost a field");

        // As an opening reads it: texts in shared blocks, the record from a pool.
        BoxTextArena texts(stored.size());
        BoxRecordPool records;
        BoxReader opening(stored, &registry(), &texts);
        opening.setRecordPool(&records);
        const auto pooled = opening.readValue().recordAs<Email>();
        check(pooled != nullptr && opening.atEnd() && pooled->toJson() == expected,
              "the stored record reads back otherwise with shared blocks");
    } catch (const BoxError &refusal) {
        std::fprintf(stderr, "stored record refused: %s\n", refusal.what());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (document.isObject()) {
        checkMessage(document.object());
    } else if (document.isArray()) {
        for (const QJsonValue &element : document.array()) {
            if (element.isObject())
                checkMessage(element.toObject());
        }
    }
    return 0;
}
