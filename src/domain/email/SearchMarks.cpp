#include "domain/email/SearchMarks.h"

#include "domain/email/SearchQuery.h"

#include <vector>

namespace search_marks {

QString marked(const QString &text, const QStringList &needles)
{
    if (text.isEmpty() || needles.isEmpty())
        return {};
    // The folded text, and for each of its characters the character of `text` it came from: a
    // character may fold into several ("ﬁ") or into none (a combining accent).
    QString folded;
    std::vector<qsizetype> origin;
    folded.reserve(text.size());
    origin.reserve(std::size_t(text.size()));
    for (qsizetype at = 0; at < text.size(); ++at) {
        // A surrogate pair folds as one character.
        const qsizetype length = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        const QString piece = SearchQuery::fold(text.mid(at, length));
        folded += piece;
        origin.insert(origin.end(), std::size_t(piece.size()), at);
        at += length - 1;
    }
    std::vector<bool> mark(std::size_t(text.size()), false);
    bool any = false;
    for (const QString &needle : needles) {
        if (needle.isEmpty())
            continue;
        for (qsizetype found = folded.indexOf(needle); found >= 0; found = folded.indexOf(needle, found + 1)) {
            const qsizetype first = origin[std::size_t(found)];
            const qsizetype last = origin[std::size_t(found + needle.size() - 1)];
            // The whole last character, a surrogate pair included.
            const qsizetype end = last + (text.at(last).isHighSurrogate() && last + 1 < text.size() ? 2 : 1);
            for (qsizetype at = first; at < end; ++at)
                mark[std::size_t(at)] = true;
            any = true;
        }
    }
    if (!any)
        return {};
    QString out;
    bool open = false;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const bool marking = at < text.size() && mark[std::size_t(at)];
        if (marking != open) {
            out += marking ? QStringLiteral("<b><u>") : QStringLiteral("</u></b>");
            open = marking;
        }
        if (at < text.size())
            out += QString(text.at(at)).toHtmlEscaped();
    }
    return out;
}

} // namespace search_marks
