#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// The text of a message as the details show it: its plain-text body cleaned of markup and
// repeated links, then cut into plain and link spans. Nothing of the message is ever read as
// markup: the rich text built here escapes every character it shows.
//
// A body can be as large as the channel allows (16 MiB), so the cleaning works on the UTF-8
// bytes the body is kept in, in place and in one pass per step (every rule looks at ASCII only),
// and the result is cut into blocks that a view lays out one by one, as they come into sight.
// Nothing here touches an object of the UI: prepareBody runs on a worker thread.
namespace email_body_text {

// Deletes what is markup: a tag ("<" or "</", a tag name, attributes, ">", or "/>"), a comment
// ("<!-- ... -->") and a declaration ("<!DOCTYPE ...>", "<?xml ...>"). Any other "<" or ">" is
// text and stays: "Name <a@b.org>" and "a < b and c > d" keep every character. Then makes every
// run of two or more line breaks (with any white space between and after them) exactly two line
// breaks.
QString removeHtmlTagsAndExtraLineBreaks(const QString &text);
void removeHtmlTagsAndExtraLineBreaks(QByteArray &utf8);

// The text of a message that has only an HTML body, for the steps above: what <head>, <style>,
// <script> and <title> hold is dropped, white space runs become one space (kept as written inside
// <pre>), a line break ends each line and block element (two after a paragraph, heading, list or
// table), a cell is followed by a space, a link with an http(s) address other than its words is
// followed by that address in angle brackets ("Track it <https://...>"), and character references
// are decoded (the named ones mail uses most; others stay as written).
QByteArray htmlAsText(QByteArrayView html);

// Splits the text at single spaces and drops each later piece that repeats an earlier link (see
// buildRichTextWithLinks), written bare or in angle brackets: a body that quotes the same
// address several times, or converted from markup as "text <address>", shows it once. Ordinary
// words are kept, so "the cat and the dog" keeps both "the". Pieces are joined with single
// spaces again.
QString removeRepeatedLinks(const QString &text);
void removeRepeatedLinks(QByteArray &utf8);

struct Span
{
    QString text;
    bool isLink = false;

    friend bool operator==(const Span &, const Span &) = default;
};

// The text as spans in order: each "http://", "https://" or "www." run up to the next white
// space (any case) is a link span, the stretches between are plain. A link ends before the
// punctuation that ends a sentence (.,;:!?) and before a closing bracket it does not open, so
// "(see www.a.example/x)." links "www.a.example/x". Every character appears once, in its place.
QList<Span> buildRichTextWithLinks(const QString &text);

// Where a link span leads: "www." text gets "https://" in front; only http and https addresses
// come back, anything else (or text that is no address) gives an empty URL.
QUrl linkTarget(const QString &linkText);

// The spans as rich text for a text view: plain text escaped, line breaks kept, links as anchors
// to their target in the given colour, underlined.
QString toRichText(const QList<Span> &spans, const QString &linkColor);

// A piece of the cleaned body for one text view: bytes [start, end) of PreparedBody::utf8. The
// white space it was cut at is not part of either block; `gapAfter` says it was a blank line,
// which the view shows as space below the block.
struct Block
{
    qsizetype start = 0;
    qsizetype end = 0;
    bool gapAfter = false;

    friend bool operator==(const Block &, const Block &) = default;
};

// The body through both cleaning steps, cut into blocks of at most kBlockBytes: at a blank line
// where there is one, else at a line break, a space, or (a run of that length without white
// space) between two characters. Where each cut falls depends only on the bytes before it, so
// the blocks of a body's first part are those of the whole body, up to the last one or two.
struct PreparedBody
{
    QByteArray utf8;
    QList<Block> blocks;

    QString blockText(qsizetype index) const;
    // All of the cleaned text, as a whole-body copy gives it.
    QString text() const { return QString::fromUtf8(utf8); }
};

// Small, because the text laid out is what costs memory, not the body's bytes: every glyph of a
// block in sight keeps its layout and its vertices (in the scene graph, the renderer and the
// graphics driver, some 300 bytes a glyph), and a block at the edge of the view is laid out
// whole. About ten lines at the pane's width.
inline constexpr qsizetype kBlockBytes = 1024;

// `utf8` is the message's body; it is copied only when it is shared (a record's body is).
PreparedBody prepareBody(QByteArray utf8);

// The first `bytes` bytes of a body, not cutting a character.
QByteArray utf8Prefix(const QByteArray &utf8, qsizetype bytes);

// One block as the body view shows it: one paragraph keeping its spaces, links in `linkColor`.
QString blockRichText(const QString &blockText, const QString &linkColor);

} // namespace email_body_text
