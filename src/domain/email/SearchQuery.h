#pragma once

#include "domain/email/constants/SelectedEmailMenu.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the search field's text asks for, read once per keystroke.
//
// Plain words must all match; "quoted words" match as a phrase; a leading minus excludes. The
// operators are the ones web mail has taught users: from:, to:, cc:, subject:, filename: limit a
// word or quoted phrase to that part of the message; has:attachment, is:unread, is:pinned (each
// may be negated), in:<folder> (or in:anywhere), before:/after: a day as YYYY-MM-DD (before is
// the days before it, after the day itself and later), older_than:/newer_than: a count of days,
// months or years (7d, 2m, 1y). A word with a colon that names no operator ("re:", "10:30") is a
// plain word. Text is compared folded: lower case, accents taken off.
//
// Reading never throws: bad input (an unknown folder, a day that does not exist, an unclosed
// quote) gives `error`, a sentence for under the field, and no conditions.
struct SearchQuery
{
    enum class Field { Any, From, To, Cc, Subject, Filename };

    struct Term
    {
        Field field = Field::Any;
        // The folded text as typed ("invo", "john.smith", "march report" for a phrase).
        QString text;
        bool phrase = false;
        bool negated = false;
        friend bool operator==(const Term &, const Term &) = default;
    };

    std::vector<Term> terms;
    std::optional<bool> hasAttachment;
    std::optional<bool> unread;
    std::optional<bool> pinned;
    // The folder searched, when the query names one; `anywhere` searches every folder.
    std::optional<SelectedEmailMenu> folder;
    bool anywhere = false;
    // Received at or after / before these moments (ms since the epoch).
    std::optional<qint64> notBeforeMs;
    std::optional<qint64> beforeMs;
    QString error;

    bool isValid() const { return error.isEmpty(); }
    // No condition at all: every message of the folder.
    bool isEmpty() const;

    // `now` places older_than:/newer_than:, and its zone the days of before:/after:.
    static SearchQuery parse(const QString &text, const QDateTime &now);

    // Lower case without accents ("Résumé" -> "resume"), as the index and the corpus hold text.
    static QString fold(const QString &text);
};
