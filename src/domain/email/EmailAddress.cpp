/*
 * Checks addresses typed as text, one at a time or as a comma-separated list. isValidList() splits
 * the list and hands each piece, trimmed by trimAsciiWhitespace(), to isValid(), which trims
 * nothing itself.
 */
#include "domain/email/EmailAddress.h"

#include <QRegularExpression>
#include <QStringList>

namespace email_address {

bool isValid(const QString &text)
{
    // `^...$` would also match before a final line feed: the anchored pattern takes the text whole.
    static const QRegularExpression address(QRegularExpression::anchoredPattern(
        QStringLiteral(R"([a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)"
                       R"((?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*)")));
    return address.match(text).hasMatch();
}

bool isValidList(const QString &text)
{
    QStringList pieces = text.split(u',');
    if (pieces.size() > 1 && trimAsciiWhitespace(pieces.constLast()).isEmpty())
        pieces.removeLast();
    for (const QString &piece : std::as_const(pieces)) {
        if (!isValid(trimAsciiWhitespace(piece)))
            return false;
    }
    return true;
}

QString trimAsciiWhitespace(const QString &text)
{
    const auto isAsciiSpace = [](QChar c) {
        return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ';
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isAsciiSpace(text.at(begin)))
        ++begin;
    while (end > begin && isAsciiSpace(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace email_address
