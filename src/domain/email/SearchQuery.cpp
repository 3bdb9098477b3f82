/*
 * Turns the text typed in the search field into a query of terms, flags, one folder and two time
 * bounds, and folds words so that case and accents do not matter. Parsing is a single pass from
 * left to right: each token is a phrase, a plain word or an operator with a value, and the helper
 * tables and date functions settle what the value means. The first value that cannot be read ends
 * the pass with a message for the user. Relative ages and day limits are worked out from the
 * moment and time zone the caller passes in, not from the system clock.
 */
#include "domain/email/SearchQuery.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <array>
#include <utility>

namespace {

// What the field shows under itself for text it cannot read.
const QString unclosedQuote = QStringLiteral("A quote is not closed: add the closing \".");
// `op` comes with its colon, because the sample is glued straight onto it: "before:" gives
// "before:2024-03-15".
QString badDay(const QString &op)
{
    return op + QStringLiteral(" needs a day as YYYY-MM-DD, such as ") + op + QStringLiteral("2024-03-15.");
}
QString badAge(const QString &op)
{
    return op + QStringLiteral(" needs a number of days, months or years, such as ") + op
        + QStringLiteral("7d, 2m or 1y.");
}
// The names are written out by hand here, so a folder added to the table below has to be added to
// this text as well.
const QString badFolder = QStringLiteral("in: takes inbox, sent, draft, trash, spam, archive or anywhere.");
const QString badIs = QStringLiteral("is: takes unread or pinned.");
const QString badHas = QStringLiteral("has: takes attachment.");
const QString badNegation = QStringLiteral("Only words, phrases, has: and is: can be left out with -.");

const std::array<std::pair<QLatin1String, SearchQuery::Field>, 5> textOperators { {
    { QLatin1String("from"), SearchQuery::Field::From },
    { QLatin1String("to"), SearchQuery::Field::To },
    { QLatin1String("cc"), SearchQuery::Field::Cc },
    { QLatin1String("subject"), SearchQuery::Field::Subject },
    { QLatin1String("filename"), SearchQuery::Field::Filename },
} };

// "anywhere" is not listed because it stands for no single folder; parse handles it before looking
// here.
const std::array<std::pair<QLatin1String, SelectedEmailMenu>, 6> folders { {
    { QLatin1String("inbox"), SelectedEmailMenu::inbox },
    { QLatin1String("sent"), SelectedEmailMenu::sent },
    { QLatin1String("draft"), SelectedEmailMenu::draft },
    { QLatin1String("trash"), SelectedEmailMenu::trash },
    { QLatin1String("spam"), SelectedEmailMenu::spam },
    { QLatin1String("archive"), SelectedEmailMenu::archived },
} };

// A name in neither this list nor textOperators is read as a plain word. A new operator needs its
// own branch in parse too, as the last branch there takes whatever is left for an age.
const QStringList otherOperators { QStringLiteral("has"), QStringLiteral("is"), QStringLiteral("in"),
    QStringLiteral("before"), QStringLiteral("after"), QStringLiteral("older_than"), QStringLiteral("newer_than") };

bool isSpace(QChar c)
{
    return c.isSpace();
}

// The pattern checks only the shape, so 2024-02-30 passes it and is turned down as a date
// afterwards. The day begins at midnight in `zone`, or at its first existing moment where a clock
// change skips midnight.
std::optional<qint64> dayStart(const QString &value, const QTimeZone &zone)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(value).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return day.startOfDay(zone).toMSecsSinceEpoch();
}

// The moment `value` (7d, 2m, 1y) before now.
std::optional<qint64> ageStart(const QString &value, const QDateTime &now)
{
    // Five digits at most keep the count within an int.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,5})([dmy])$"));
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch())
        return std::nullopt;
    const int count = match.captured(1).toInt();
    const QChar unit = match.captured(2).at(0);
    // Months and years follow the calendar and keep the time of day: 2m before 30 April 2024 is 29
    // February, as that month has no 30th.
    const QDateTime start = unit == u'd' ? now.addDays(-count)
        : unit == u'm'                   ? now.addMonths(-count)
                                         : now.addYears(-count);
    if (!start.isValid())
        return std::nullopt;
    return start.toMSecsSinceEpoch();
}

} // namespace

// The error is not looked at, so a caller must check it separately to tell a failed parse from
// blank text. A time bound counts once it is set, even at 0 ms.
bool SearchQuery::isEmpty() const
{
    return terms.empty() && !hasAttachment && !unread && !pinned && !folder && !anywhere && !notBeforeMs && !beforeMs;
}

// Both sides of a comparison must go through this same folding. The result can differ in length
// from the text, so positions in one do not fit the other.
QString SearchQuery::fold(const QString &text)
{
    bool plain = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text.toLower();
    // Decomposing splits "é" into "e" and a combining accent, which the loop then drops; it also
    // spells the ligature "ﬁ" as "fi".
    QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : std::as_const(decomposed)) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    }
    return folded.toLower();
}

SearchQuery SearchQuery::parse(const QString &text, const QDateTime &now)
{
    SearchQuery query;
    // Starts from a fresh query, so terms read before the mistake are not searched for.
    const auto fail = [](const QString &message) {
        SearchQuery failed;
        failed.error = message;
        return failed;
    };
    const qsizetype size = text.size();
    qsizetype at = 0;
    // A quoted text starting at `at` (on the quote); moves past the closing quote.
    const auto quoted = [&](QString &out) {
        const qsizetype close = text.indexOf(u'"', at + 1);
        if (close < 0)
            return false;
        out = text.mid(at + 1, close - at - 1).simplified();
        at = close + 1;
        return true;
    };
    while (at < size) {
        if (isSpace(text[at])) {
            ++at;
            continue;
        }
        bool negated = false;
        // A minus followed by a space or the end of the text is no negation and becomes a plain
        // word.
        if (text[at] == u'-' && at + 1 < size && !isSpace(text[at + 1])) {
            negated = true;
            ++at;
        }
        if (text[at] == u'"') {
            QString phrase;
            if (!quoted(phrase))
                return fail(unclosedQuote);
            if (!phrase.isEmpty())
                query.terms.push_back({ Field::Any, fold(phrase), true, negated });
            continue;
        }
        const qsizetype start = at;
        // Stopping at a quote as well leaves `at` on it, which is what lets from:"Ann Lee" pick up
        // its value below.
        while (at < size && !isSpace(text[at]) && text[at] != u'"')
            ++at;
        const QString word = text.mid(start, at - start);
        // Only the first colon splits, and one at the very start does not: "subject:a:b" has the
        // value "a:b", while ":x" stays a word.
        const qsizetype colon = word.indexOf(u':');
        const QString op = colon > 0 ? word.left(colon).toLower() : QString();
        QString value = colon > 0 ? word.mid(colon + 1) : QString();

        const auto textOp = std::find_if(
            textOperators.cbegin(), textOperators.cend(), [&op](const auto &entry) { return entry.first == op; });
        // Text such as "10:30" lands here and is kept whole, colon included.
        if (textOp == textOperators.cend() && !otherOperators.contains(op)) {
            // A plain word; a quote right after it starts a phrase of its own.
            query.terms.push_back({ Field::Any, fold(word), false, negated });
            continue;
        }
        bool phrase = false;
        if (value.isEmpty() && at < size && text[at] == u'"') {
            if (!quoted(value))
                return fail(unclosedQuote);
            phrase = true;
        }
        // An operator still being typed ("from:") asks for nothing yet.
        if (value.isEmpty())
            continue;
        if (textOp != textOperators.cend()) {
            query.terms.push_back({ textOp->second, fold(value), phrase, negated });
            continue;
        }
        const QString lowered = value.toLower();
        if (op == u"has") {
            if (lowered != u"attachment")
                return fail(badHas);
            query.hasAttachment = !negated;
        } else if (op == u"is") {
            if (lowered == u"unread")
                query.unread = !negated;
            else if (lowered == u"pinned")
                query.pinned = !negated;
            else
                return fail(badIs);
        } else if (negated) {
            // Text operators and has: and is: were dealt with above, so this turns down a minus
            // before in: and the date and age operators.
            return fail(badNegation);
        } else if (op == u"in") {
            if (lowered == u"anywhere") {
                // The folder and "anywhere" clear each other, so the last in: typed wins.
                query.anywhere = true;
                query.folder.reset();
            } else {
                const auto folder = std::find_if(
                    folders.cbegin(), folders.cend(), [&lowered](const auto &entry) { return entry.first == lowered; });
                if (folder == folders.cend())
                    return fail(badFolder);
                query.folder = folder->second;
                query.anywhere = false;
            }
        } else if (op == u"before" || op == u"after") {
            const std::optional<qint64> day = dayStart(value, now.timeZone());
            if (!day)
                return fail(badDay(op + u':'));
            // Both use the first moment of the day. These two operators share their bounds with
            // older_than and newer_than, and a later one replaces an earlier one.
            if (op == u"before")
                query.beforeMs = day;
            else
                query.notBeforeMs = day;
        } else {
            const std::optional<qint64> since = ageStart(lowered, now);
            if (!since)
                return fail(badAge(op + u':'));
            if (op == u"older_than")
                query.beforeMs = since;
            else
                query.notBeforeMs = since;
        }
    }
    return query;
}
