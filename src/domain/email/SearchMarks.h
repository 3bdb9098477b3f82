#pragma once

#include <QString>
#include <QStringList>

// Marks where search words occur in a line of a result row (its subject or preview).
//
// A word is found as the search matches it in those lines: anywhere, compared folded (lower
// case, accents off), so "resume" marks "Résumé" and "voice" the end of "invoice". The marks
// are on the text as shown, not on its folded form.
namespace search_marks {

// The text as Qt's styled text, HTML-escaped, each occurrence of a needle (folded, as
// SearchQuery holds words) in <b><u>...</u></b>; overlapping occurrences make one mark. Empty
// when no needle occurs, so that a row without marks keeps showing plain text.
QString marked(const QString &text, const QStringList &needles);

} // namespace search_marks
