#include "domain/api/EmailEndpoint.h"

#include <QUrl>

QString EmailEndpoint::segment(const QString &identifier)
{
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(identifier));
    // "." and ".." are dot segments that a URL parser or server would resolve away; spelled
    // with %2E they stay the identifier they are.
    if (!encoded.isEmpty() && encoded.count(u'.') == encoded.size())
        encoded.replace(u'.', QStringLiteral("%2E"));
    return encoded;
}

EmailEndpoint EmailEndpoint::getEmail(const QString &id)
{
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
    return {u"/email/download/email/" + segment(id) + u"/attachment/" + segment(attachmentId)};
}

EmailEndpoint EmailEndpoint::downloadAttachments(const QString &id)
{
    return {u"/email/download/email/" + segment(id) + u"/attachments"};
}
