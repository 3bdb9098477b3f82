#pragma once

#include <QString>

// The server's REST paths for mail. Identifiers are inserted percent-encoded as one path
// segment each, so an identifier can never point a request at another endpoint. A constructor
// throws FormatError for an identifier that cannot be one segment.
class EmailEndpoint
{
public:
    QString path;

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
