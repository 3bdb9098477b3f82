#pragma once

#include "domain/email/Attachment.h"
#include "domain/email/MailBody.h"
#include "platform/boxstore/BoxKey.h"
#include "platform/boxstore/BoxObject.h"
#include "platform/boxstore/BoxReader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <variant>

class Email;

// The message that an email answers: none, only its id, or the whole message.
using EmailReply = std::variant<std::monostate, QString, std::shared_ptr<Email>>;

// One mail message as the server describes it and the local store keeps it. A single instance per
// message is shared through std::shared_ptr<Email> by the store's cache, the mail list and the
// selection, so a change to `tags` made through one holder is seen by all; records are compared
// by identity and found by `id`.
//
// Bodies (`textData`, `textHtml`) are Base64 of UTF-8 on the wire and the UTF-8 itself here.
// A record put into or read from the local store is linked to its entry (BoxObject), so that it
// can be written back in place after a change.
class Email : public BoxObject
{
public:
    // Fields in stored-record order; the store numbers them 0 to 19.
    QString id;
    QString emailPreview;
    QString subject;
    QString deliveredTo;
    QString replyTo;
    QString receivedFrom;
    QString receivedDate; // ISO-8601, parsed where a date is needed
    QStringList googleLabels;
    MailBody textData;
    QString user = defaultUserId();
    QString cc;
    QString bcc;
    QList<Attachment> attachments;
    QString provider;
    QString senderName;
    MailBody textHtml;
    QStringList tags;
    QString providerEmailId;
    QString threadId;
    EmailReply reply;

    // How many messages may hang below one another through "reply". Real threads stay far below
    // it; the bound keeps a hostile or broken reply from exhausting the stack. Whatever is read
    // must fit the local store, or it would be read, listed and then lost: there each reply is a
    // record inside the one above, and the deepest one's attachments are a list of records below
    // it, all within the nesting the store reads back.
    static constexpr int maxReplyDepth = BoxReader::kMaxDepth - 3;
    // The store keeps a message under its id.
    static constexpr int maxIdBytes = BoxKey::kMaxTextBytes;

    // The owner given to a message whose JSON names none.
    static QString defaultUserId();

    // Reads a message as the server sends it ("_id" for the id, Base64 bodies). Throws FormatError,
    // naming the key, for a value of the wrong kind, a body that is not Base64 of UTF-8, an id
    // longer than maxIdBytes of UTF-8, or "reply" objects nested deeper than maxReplyDepth; no
    // partial record is returned.
    static Email fromJson(const QJsonObject &json);

    // The written form: "id" (never "_id"), "text_data" as Base64 again, "reply" as the id text,
    // the nested message written the same way, or null. provider, senderName and textHtml are not
    // written. QJsonObject sorts its keys; toJsonText keeps the documented order.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;

    // Stands for "no message selected": empty texts and lists, the default user, no reply.
    static Email empty();

    // A pushed message is accepted only when every field that identifies it and that the screens
    // rely on is filled in; either body, or both, may be empty.
    bool isValid() const;

    // The body the details show: the text body, or when it is empty the HTML body (whose text the
    // details take with email_body_text::htmlAsText: nothing in it is fetched or styled).
    const MailBody &shownBody() const { return textData.isEmpty() ? textHtml : textData; }

    // The replied-to message's id, whether `reply` holds the id or the message; empty when absent.
    QString replyId() const;

    // How many whole messages hang below this one through "reply".
    int replyDepth() const;
    // Keeps at most `levels` whole messages below this one; the last kept one names the message it
    // answers by id. For a message that is put under another as its reply.
    void limitReplyDepth(int levels);

private:
    static Email fromJsonAtDepth(const QJsonObject &json, int depth);
};
