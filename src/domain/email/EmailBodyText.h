#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The text of a message as the details show it: its plain-text body cleaned of markup and
// repeated links, then cut into plain and link spans. Nothing of the message is ever read as
// markup: the rich text built here escapes every character it shows.
namespace email_body_text {

// Deletes every tag ("<...>"), then makes every run of two or more line breaks (with any white
// space between and after them) exactly two line breaks.
QString removeHtmlTagsAndExtraLineBreaks(const QString &text);

// Deletes every "<" and ">", splits the text at single spaces and drops each later piece that
// repeats an earlier one exactly, when the piece is a link (see buildRichTextWithLinks): a body
// that quotes the same address several times shows it once. Ordinary words are kept, so
// "the cat and the dog" keeps both "the". Pieces are joined with single spaces again.
QString removeDuplicatesAndAngleBrackets(const QString &text);

struct Span
{
    QString text;
    bool isLink = false;

    friend bool operator==(const Span &, const Span &) = default;
};

// The text as spans in order: each "http://", "https://" or "www." run up to the next white
// space (any case) is a link span, the stretches between are plain. Every character appears
// once, in its place.
QList<Span> buildRichTextWithLinks(const QString &text);

// Where a link span leads: "www." text gets "https://" in front; only http and https addresses
// come back, anything else (or text that is no address) gives an empty URL.
QUrl linkTarget(const QString &linkText);

// The spans as rich text for a text view: plain text escaped, line breaks kept, links as anchors
// to their target in the given colour, underlined.
QString toRichText(const QList<Span> &spans, const QString &linkColor);

// All three steps and the rich text, as the body is shown: one paragraph keeping its spaces.
QString bodyRichText(const QString &body, const QString &linkColor);

} // namespace email_body_text
