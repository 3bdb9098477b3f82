#pragma once

#include <QString>

// The server's REST paths for mail. Identifiers are inserted percent-encoded as one path
// segment each, so an identifier can never point a request at another endpoint. A constructor
// throws FormatError for an identifier that cannot be one segment.
class EmailEndpoint
{
public:
    // The most bytes each kind of reply may have; the client cuts a reply off as soon as it
    // passes its bound. One message: what the realtime channel takes for one event. Attachments:
    // common mail services deliver no message over 50 MB, so neither one of its files nor all of
    // them together exceed that; in Base64 that is 66.7 MB, and the bounds leave room for the
    // JSON around it (and, for all of them, one record per file).
    static constexpr qint64 kMessageBytes = 16 * 1024 * 1024;
    static constexpr qint64 kAttachmentBytes = 80'000'000;
    static constexpr qint64 kAllAttachmentsBytes = 100'000'000;

    QString path;
    // Every other reply is a message or smaller (a tag change answers with its message).
    qint64 maxReplyBytes = kMessageBytes;

    static EmailEndpoint getEmail(const QString &id);
    static EmailEndpoint removeEmailTag(const QString &id);
    static EmailEndpoint archiveEmail(const QString &id);
    static EmailEndpoint trashEmail(const QString &id);
    static EmailEndpoint moveToInbox(const QString &id);
    static EmailEndpoint pinEmail(const QString &id);
    static EmailEndpoint unpinEmail(const QString &id);
    static EmailEndpoint deleteEmail(const QString &id);
    static EmailEndpoint sendEmail();
    static EmailEndpoint replyEmail(const QString &id);
    static EmailEndpoint draftEmail();
    static EmailEndpoint downloadAttachment(const QString &id, const QString &attachmentId);
    static EmailEndpoint downloadAttachments(const QString &id);

    // One identifier as one path segment; FormatError for "." and "..".
    static QString segment(const QString &identifier);
};
