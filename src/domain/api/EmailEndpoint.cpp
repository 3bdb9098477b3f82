/*
 * Builds the request path for each mail operation, paired with the bound on its reply. Every
 * identifier goes through segment() first, so a builder that takes one can throw before any
 * request exists. Only the two download builders set a bound of their own.
 */
#include "domain/api/EmailEndpoint.h"

#include "platform/errors/Error.h"

#include <QUrl>

QString EmailEndpoint::segment(const QString &identifier)
{
    // "." and ".." are dot segments: URL handling resolves them away (even spelled %2E), and the
    // request would reach another endpoint. No message has such an identifier.
    if (identifier == u"." || identifier == u"..")
        throw FormatError(QStringLiteral("\"%1\" is not a usable identifier").arg(identifier));
    // A slash or question mark inside an identifier is encoded too: "a/b?c" becomes "a%2Fb%3Fc".
    // The result is pure ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

EmailEndpoint EmailEndpoint::getEmail(const QString &id)
{
    // Only the path is given here, so maxReplyBytes keeps its default, kMessageBytes.
    return {u"/email/" + segment(id)};
}

EmailEndpoint EmailEndpoint::removeEmailTag(const QString &id)
{
    return {u"/email/" + segment(id) + u"/remove-tag"};
}

EmailEndpoint EmailEndpoint::archiveEmail(const QString &id)
{
    return {u"/email/archive/" + segment(id)};
}

EmailEndpoint EmailEndpoint::trashEmail(const QString &id)
{
    return {u"/email/trash/" + segment(id)};
}

EmailEndpoint EmailEndpoint::moveToInbox(const QString &id)
{
    return {u"/email/move/inbox/" + segment(id)};
}

EmailEndpoint EmailEndpoint::pinEmail(const QString &id)
{
    return {u"/email/pin/" + segment(id)};
}

EmailEndpoint EmailEndpoint::unpinEmail(const QString &id)
{
    return {u"/email/unpin/" + segment(id)};
}

EmailEndpoint EmailEndpoint::deleteEmail(const QString &id)
{
    return {u"/email/delete/" + segment(id)};
}

EmailEndpoint EmailEndpoint::sendEmail()
{
    return {QStringLiteral("/email/send")};
}

EmailEndpoint EmailEndpoint::replyEmail(const QString &id)
{
    return {u"/email/" + segment(id) + u"/reply"};
}

EmailEndpoint EmailEndpoint::draftEmail()
{
    return {QStringLiteral("/email/draft/create")};
}

EmailEndpoint EmailEndpoint::downloadAttachment(const QString &id, const QString &attachmentId)
{
    // Each identifier is encoded on its own, which keeps the slashes between them as separators:
    // "m1" and "a/b" give "/email/download/email/m1/attachment/a%2Fb".
    return {u"/email/download/email/" + segment(id) + u"/attachment/" + segment(attachmentId), kAttachmentBytes};
}

EmailEndpoint EmailEndpoint::downloadAttachments(const QString &id)
{
    return {u"/email/download/email/" + segment(id) + u"/attachments", kAllAttachmentsBytes};
}
