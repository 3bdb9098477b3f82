#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// A "mailto:" link, as a desktop hands it to the mail program: the addresses before "?", then
// "to", "cc", "bcc", "subject" and "body" fields, their names in any case. Several addresses are
// joined by ", "; "%0D%0A" in the body is a line break. Other fields are ignored.
struct MailtoLink
{
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QString body;

    // None for a link of another scheme.
    static std::optional<MailtoLink> parse(const QUrl &url);

    bool operator==(const MailtoLink &) const = default;
};
