#include "domain/email/EmailBodyText.h"

#include <QRegularExpression>
#include <QSet>

namespace email_body_text {

namespace {

const QRegularExpression &tagPattern()
{
    static const QRegularExpression pattern(QStringLiteral("<[^>]*>"));
    return pattern;
}

const QRegularExpression &lineBreakRunPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(\\n\\s*\\n\\s*)+"));
    return pattern;
}

const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(https?:\\/\\/[^\\s]+)|(www\\.[^\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A piece that is one link and nothing else.
bool isLink(const QString &piece)
{
    const QRegularExpressionMatch match = linkPattern().match(piece);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == piece.size();
}

} // namespace

QString removeHtmlTagsAndExtraLineBreaks(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(tagPattern());
    cleaned.replace(lineBreakRunPattern(), QStringLiteral("\n\n"));
    return cleaned;
}

QString removeDuplicatesAndAngleBrackets(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(u'<');
    cleaned.remove(u'>');
    QStringList kept;
    QSet<QString> seenLinks;
    for (const QString &piece : cleaned.split(u' ')) {
        if (isLink(piece)) {
            if (seenLinks.contains(piece))
                continue;
            seenLinks.insert(piece);
        }
        kept.append(piece);
    }
    return kept.join(u' ');
}

QList<Span> buildRichTextWithLinks(const QString &text)
{
    QList<Span> spans;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = linkPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > at)
            spans.append({text.mid(at, match.capturedStart() - at), false});
        spans.append({match.captured(), true});
        at = match.capturedEnd();
    }
    if (at < text.size())
        spans.append({text.mid(at), false});
    return spans;
}

QUrl linkTarget(const QString &linkText)
{
    const bool bare = linkText.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
    const QUrl url(bare ? u"https://" + linkText : linkText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return url;
}

QString toRichText(const QList<Span> &spans, const QString &linkColor)
{
    QString rich;
    for (const Span &span : spans) {
        const QString shown = span.text.toHtmlEscaped().replace(u'\n', QLatin1String("<br>"));
        const QUrl target = span.isLink ? linkTarget(span.text) : QUrl();
        if (target.isEmpty()) {
            rich += shown;
            continue;
        }
        rich += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%3</a>")
                    .arg(QString::fromUtf8(target.toEncoded()).toHtmlEscaped(), linkColor.toHtmlEscaped(), shown);
    }
    return rich;
}

QString bodyRichText(const QString &body, const QString &linkColor)
{
    const QString cleaned = removeDuplicatesAndAngleBrackets(removeHtmlTagsAndExtraLineBreaks(body));
    // Spaces as written: a plain-text body may line things up with them.
    return QStringLiteral("<p style=\"white-space:pre-wrap; margin:0\">") + toRichText(buildRichTextWithLinks(cleaned), linkColor)
        + QStringLiteral("</p>");
}

} // namespace email_body_text
