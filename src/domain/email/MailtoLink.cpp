/*
 * Splits a mailto URL into recipients, subject and body. The path and the to, cc and bcc fields go
 * through one helper that appends, so repeated fields add up, while subject and body keep their
 * first non-empty value.
 */
#include "domain/email/MailtoLink.h"

#include <QUrlQuery>

namespace {

void addAddresses(QString &field, const QString &addresses)
{
    // Both callers pass text already percent-decoded, so a comma written as %2C separates too.
    // Empty pieces are dropped twice, before and after trimming: "a,, ,b" adds "a, b".
    const QStringList parts = addresses.split(u',', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString address = part.trimmed();
        if (address.isEmpty())
            continue;
        if (!field.isEmpty())
            field += QLatin1String(", ");
        field += address;
    }
}

} // namespace

std::optional<MailtoLink> MailtoLink::parse(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    MailtoLink link;
    addAddresses(link.to, url.path(QUrl::FullyDecoded));
    // "+" is a plus in a mailto: link, not a space: QUrlQuery leaves it so.
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const auto &[name, value] : items) {
        const QString key = name.toLower();
        if (key == u"to")
            addAddresses(link.to, value);
        else if (key == u"cc")
            addAddresses(link.cc, value);
        else if (key == u"bcc")
            addAddresses(link.bcc, value);
        else if (key == u"subject" && link.subject.isEmpty())
            link.subject = value;
        else if (key == u"body" && link.body.isEmpty())
            link.body = QString(value).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
    return link;
}
