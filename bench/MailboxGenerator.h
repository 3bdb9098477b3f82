#pragma once

#include "domain/email/Email.h"
#include "domain/email/EmailFetcher.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

// A made-up but realistic mailbox, the same on every machine for a given seed: message i depends
// only on the seed and i, so any message can be built again without keeping the others.
//
// Each message has a preview of 100-200 characters, a subject, sender, recipients (some cc and
// bcc), an ISO-8601 date, a plain-text body of 1-3.5 KB and the same text as an HTML body, labels
// and tags. One message in seven is written in part in other scripts (accents, Cyrillic, Japanese,
// emoji) and one correspondent in six has such a name, so that about a third of the bodies hold
// some non-ASCII text; a third carry 1-3 attachment descriptors; a quarter answer an earlier
// message, given by its id. Random numbers come from a fixed mixing function, not from the
// standard library's distributions, whose results differ between implementations.
class MailboxGenerator
{
public:
    explicit MailboxGenerator(quint64 seed);

    quint64 seed() const { return m_seed; }

    std::shared_ptr<Email> message(qint64 index) const;

    // 24 hex digits: the index (8 digits), then 16 digits of noise, so ids are unique and their
    // order says nothing about the order of arrival.
    QString idOf(qint64 index) const;
    // The index a generated id was made from, or nothing.
    static std::optional<qint64> indexOf(const QString &id);

private:
    quint64 m_seed;
    QString m_user;
};

// A fingerprint of every field of a message (reply included), so that two stores can be shown
// to hand back the same records. Sums of it do not depend on the order of the records.
// Without bodies, the same of every field but the two bodies (for an opening that leaves them on disk).
quint64 emailFingerprint(const Email &email, bool withBodies = true);

// Resolves a reply given as an id to the generated message, as the server would.
class GeneratedFetcher final : public EmailFetcher
{
public:
    explicit GeneratedFetcher(const MailboxGenerator &generator)
        : m_generator(generator)
    {
    }
    QCoro::Task<std::shared_ptr<Email>> getEmailFromApi(QString id) override
    {
        const auto index = MailboxGenerator::indexOf(id);
        co_return index ? m_generator.message(*index) : nullptr;
    }

private:
    MailboxGenerator m_generator;
};
