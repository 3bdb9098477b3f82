#include "domain/email/EmailBodyText.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <type_traits>

namespace email_body_text {

namespace {

const QRegularExpression &linkPattern()
{
    // Built once and shared by later calls. A match runs up to the next white space, closing
    // punctuation included; addressLength() cuts that off afterwards.
    static const QRegularExpression pattern(QStringLiteral("(https?:\\/\\/[^\\s]+)|(www\\.[^\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// White space as the rules' "\s" means it (ASCII only).
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTagNameChar(char c)
{
    // ':' for the namespaced tags of office mail ("<o:p>"); not '.', so "<www.a.example>" is text.
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
}

// Where the markup that starts with the "<" at `at` ends (one past its ">"), or -1 when that "<"
// is text. Every scan stops at the next "<", so all of them together read the text once; a
// comment without an end makes every later comment start text too, remembered in
// `noCommentEnd`.
qsizetype markupEnd(const char *s, qsizetype n, qsizetype at, bool &noCommentEnd)
{
    qsizetype j = at + 1;
    const auto scanToClose = [&](qsizetype from) -> qsizetype {
        for (qsizetype k = from; k < n; ++k) {
            if (s[k] == '>')
                return k + 1;
            if (s[k] == '<')
                return -1;
        }
        return -1;
    };
    if (j >= n)
        return -1;
    if (s[j] == '!') {
        if (n - at >= 4 && std::memcmp(s + at, "<!--", 4) == 0) {
            if (noCommentEnd)
                return -1;
            // The search starts after the four opening characters, so the dashes of "<!-->" do not
            // close it, while "<!---->" is complete.
            const qsizetype end = QByteArrayView(s, n).indexOf("-->", at + 4);
            if (end < 0) {
                noCommentEnd = true;
                return -1;
            }
            return end + 3;
        }
        return j + 1 < n && isAsciiLetter(s[j + 1]) ? scanToClose(j + 1) : -1;
    }
    if (s[j] == '?')
        return j + 1 < n && isAsciiLetter(s[j + 1]) ? scanToClose(j + 1) : -1;
    if (s[j] == '/')
        ++j;
    if (j >= n || !isAsciiLetter(s[j]))
        return -1;
    while (j < n && isTagNameChar(s[j]))
        ++j;
    if (j >= n)
        return -1;
    if (s[j] == '>')
        return j + 1;
    if (s[j] == '/')
        return j + 1 < n && s[j + 1] == '>' ? j + 2 : -1;
    if (!isSpace(s[j]))
        return -1;
    // Attributes; a quoted value may hold ">" (a value with "<" is taken for text).
    while (j < n) {
        const char c = s[j];
        if (c == '>')
            return j + 1;
        if (c == '<')
            return -1;
        ++j;
        // A quote opens a value only after "=", so a stray apostrophe elsewhere in the tag does
        // not hide the closing ">".
        if (c != '=')
            continue;
        while (j < n && isSpace(s[j]))
            ++j;
        if (j < n && (s[j] == '"' || s[j] == '\'')) {
            const char quote = s[j++];
            while (j < n && s[j] != quote) {
                if (s[j] == '<')
                    return -1;
                ++j;
            }
            if (j >= n)
                return -1;
            ++j;
        }
    }
    return -1;
}

void removeMarkup(QByteArray &utf8)
{
    // Leaves before data(), which would copy a shared array for nothing.
    if (!utf8.contains('<'))
        return;
    char *s = utf8.data();
    const qsizetype n = utf8.size();
    bool noCommentEnd = false;
    qsizetype write = 0;
    qsizetype read = 0;
    while (read < n) {
        // Text up to the next "<" moves in one piece. Only bytes already read are overwritten, so
        // markupEnd() still sees the rest of the input unchanged.
        const auto *next = static_cast<const char *>(std::memchr(s + read, '<', size_t(n - read)));
        const qsizetype textEnd = next ? next - s : n;
        if (write != read)
            std::memmove(s + write, s + read, size_t(textEnd - read));
        write += textEnd - read;
        read = textEnd;
        if (read >= n)
            break;
        const qsizetype end = markupEnd(s, n, read, noCommentEnd);
        if (end < 0) {
            // The "<" is text. Only this one character is passed over, so a tag that starts right
            // after it is still found: "<<b>" leaves "<".
            s[write++] = s[read++];
            continue;
        }
        read = end;
    }
    utf8.truncate(write);
}

// A run of white space with two or more line breaks, from its first line break on, becomes
// exactly two line breaks.
void foldLineBreaks(QByteArray &utf8)
{
    // White space before the first break stays, what follows it in the run goes: "a \n \n\n b"
    // becomes "a \n\nb". A run with fewer than two breaks is copied as written.
    char *s = utf8.data();
    const qsizetype n = utf8.size();
    qsizetype write = 0;
    qsizetype read = 0;
    while (read < n) {
        if (!isSpace(s[read])) {
            s[write++] = s[read++];
            continue;
        }
        qsizetype end = read;
        qsizetype firstBreak = -1;
        int breaks = 0;
        for (; end < n && isSpace(s[end]); ++end) {
            if (s[end] == '\n') {
                if (firstBreak < 0)
                    firstBreak = end;
                ++breaks;
            }
        }
        const qsizetype kept = breaks >= 2 ? firstBreak : end;
        std::memmove(s + write, s + read, size_t(kept - read));
        write += kept - read;
        if (breaks >= 2) {
            // There is always room for both: the part of the run dropped here held at least two
            // line breaks itself.
            s[write++] = '\n';
            s[write++] = '\n';
        }
        read = end;
    }
    utf8.truncate(write);
}

// Maps a UTF-8 byte or a UTF-16 unit to one char for the ASCII tests below. Whatever is not ASCII
// becomes '\x80', which is in none of the character sets they look in, so it is neither
// punctuation nor a bracket.
template<typename Char>
constexpr char ascii(Char c)
{
    return char32_t(std::make_unsigned_t<Char>(c)) < 0x80 ? char(c) : '\x80';
}

// How much of a found link (an "http://", "https://" or "www." run without white space) is the
// address: not the sentence's punctuation after it, nor a closing bracket it did not open. The
// brackets are counted once, so a long run of them costs no more than one pass.
template<typename Char>
qsizetype addressLength(const Char *link, qsizetype length)
{
    // The two strings run in parallel: a closer and its opener have the same index, which is also
    // their index in the counts.
    static constexpr char closers[] = ")]}>";
    static constexpr char openers[] = "([{<";
    int opened[4] = {};
    int closed[4] = {};
    for (qsizetype i = 0; i < length; ++i) {
        const char c = ascii(link[i]);
        // strchr() also finds the NUL that ends the set, hence the extra test of the character,
        // here and in the loop below.
        if (const char *at = std::strchr(closers, c); at && c)
            ++closed[at - closers];
        else if (const char *open = std::strchr(openers, c); open && c)
            ++opened[open - openers];
    }
    while (length > 0) {
        const char last = ascii(link[length - 1]);
        if (last && std::strchr(".,;:!?", last)) {
            --length;
            continue;
        }
        const char *closer = last ? std::strchr(closers, last) : nullptr;
        if (closer && closed[closer - closers] > opened[closer - closers]) {
            --closed[closer - closers];
            --length;
            continue;
        }
        break;
    }
    return length;
}

// The length of the scheme or "www." a link starts with, or 0 when the text starts no link.
template<typename Char>
qsizetype linkPrefixLength(const Char *text, qsizetype length)
{
    // Folds ASCII case by hand, so that it works on bytes and UTF-16 units alike. The prefixes
    // passed in must be lower case.
    const auto startsWith = [&](const char *prefix) {
        const auto size = qsizetype(std::strlen(prefix));
        if (length < size)
            return false;
        for (qsizetype i = 0; i < size; ++i) {
            char c = ascii(text[i]);
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    if (startsWith("https://"))
        return 8;
    if (startsWith("http://"))
        return 7;
    if (startsWith("www."))
        return 4;
    return 0;
}

// The link a piece (text between spaces) is, bare or in angle brackets, or an empty view.
QByteArrayView pieceLink(QByteArrayView piece)
{
    if (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>')
        piece = piece.sliced(1, piece.size() - 2);
    const qsizetype prefix = linkPrefixLength(piece.data(), piece.size());
    if (prefix == 0 || piece.size() <= prefix)
        return {};
    for (const char c : piece) {
        if (isSpace(c))
            return {};
    }
    if (addressLength(piece.data(), piece.size()) != piece.size())
        return {};
    return piece;
}

// Finds the last `separator` that starts after `from` and no later than `limit`, or -1. Leaving
// out `from` itself means a block is never empty and the caller always moves on. `limit` must lie
// inside the array; if it is the last byte, a two-byte separator is compared with the NUL that
// ends a QByteArray.
qsizetype blockEnd(const char *s, qsizetype from, qsizetype limit, const char *separator)
{
    const qsizetype size = qsizetype(std::strlen(separator));
    for (qsizetype at = limit; at > from; --at) {
        if (std::memcmp(s + at, separator, size_t(size)) == 0)
            return at;
    }
    return -1;
}

} // namespace

namespace {

// The size is compared first, because sliced() must stay inside the text. `at` may be at most the
// size of the text.
bool startsWithNoCase(QByteArrayView text, qsizetype at, QByteArrayView word)
{
    return text.size() - at >= word.size() && text.sliced(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// White space as HTML counts it: unlike isSpace() above, without the vertical tab.
bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void appendCodePoint(QByteArray &out, char32_t code)
{
    // Zero, surrogates and numbers beyond Unicode become the replacement character, so "&#0;" puts
    // no NUL into the text and the output stays valid UTF-8.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    out += QString::fromUcs4(&code, 1).toUtf8();
}

// The character a reference at `at` ("&...;") stands for, appended to `out`; the length read, or
// 0 when it is no reference known here.
qsizetype decodeReference(QByteArrayView html, qsizetype at, QByteArray &out)
{
    const qsizetype end = html.indexOf(';', at);
    // At most nine characters may stand between "&" and ";". An ampersand with a semicolon
    // somewhere far behind it is thus plain text.
    if (end < 0 || end - at > 10)
        return 0;
    const QByteArrayView name = html.sliced(at + 1, end - at - 1);
    if (name.startsWith('#')) {
        bool ok = false;
        // "&#x2014;" and "&#8212;" give the same character: the first drops "#x" and is read in
        // base 16, the second drops "#" and is read in base 10. With no digits left the conversion
        // fails and the reference stays text.
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const uint code = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok)
            return 0;
        appendCodePoint(out, code);
        return end - at + 1;
    }
    static const QHash<QByteArray, char32_t> named{
        {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},      {"apos", U'\''},
        {"nbsp", U' '},      {"mdash", U'\u2014'}, {"ndash", U'\u2013'}, {"hellip", U'\u2026'}, {"rsquo", U'\u2019'},
        {"lsquo", U'\u2018'}, {"rdquo", U'\u201D'}, {"ldquo", U'\u201C'}, {"bull", U'\u2022'},  {"middot", U'\u00B7'},
        {"copy", U'\u00A9'},  {"reg", U'\u00AE'},   {"trade", U'\u2122'}, {"euro", U'\u20AC'},  {"shy", U'\u00AD'},
        {"zwnj", U'\u200C'},  {"zwj", U'\u200D'}};
    // The lookup respects case, and an unknown name returns 0, upon which htmlAsText() keeps the
    // "&" and reads on behind it.
    const auto found = named.constFind(name.toByteArray());
    if (found == named.cend())
        return 0;
    appendCodePoint(out, *found);
    return end - at + 1;
}

// The value of attribute `name` in a tag's text, or empty.
QByteArray attributeValue(QByteArrayView tag, QByteArrayView name)
{
    // A hit counts only with white space before it and "=" after it, so "href" is not found inside
    // "data-href". Other hits are skipped and the search goes on.
    for (qsizetype at = 0; (at = tag.indexOf(name, at)) >= 0; at += name.size()) {
        if (at == 0 || !isAsciiSpace(tag[at - 1]))
            continue;
        qsizetype i = at + name.size();
        while (i < tag.size() && isAsciiSpace(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && isAsciiSpace(tag[i]))
            ++i;
        if (i >= tag.size())
            return {};
        const char quote = tag[i];
        if (quote == '"' || quote == '\'') {
            const qsizetype close = tag.indexOf(quote, i + 1);
            // Without a closing quote the value runs to the end of the tag's text.
            return tag.sliced(i + 1, (close < 0 ? tag.size() : close) - i - 1).toByteArray();
        }
        qsizetype stop = i;
        while (stop < tag.size() && !isAsciiSpace(tag[stop]) && tag[stop] != '>')
            ++stop;
        return tag.sliced(i, stop - i).toByteArray();
    }
    return {};
}

} // namespace

QByteArray htmlAsText(QByteArrayView html)
{
    // Lower case, to match the lower-cased tag name. An element in none of the lists leaves no
    // trace but its content, except for cells and links, which are handled by name below.
    static const QList<QByteArray> skipped{"head", "style", "script", "title"};
    static const QList<QByteArray> paragraphs{"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "table", "blockquote", "hr"};
    static const QList<QByteArray> lines{"br", "div", "tr", "li", "dt", "dd", "pre", "section", "article", "header", "footer"};
    QByteArray out;
    out.reserve(html.size() / 2);
    bool pendingSpace = false;
    int preDepth = 0;
    QByteArray href;
    qsizetype linkTextFrom = -1;
    // Tops the line breaks at the end up to `count` instead of adding that many, so "</p><p>"
    // gives two and not four. Nothing is written at the very start, and spaces before a break are
    // dropped.
    const auto breakLine = [&out, &pendingSpace](int count) {
        pendingSpace = false;
        while (out.endsWith(' '))
            out.chop(1);
        int have = 0;
        while (have < out.size() && out[out.size() - 1 - have] == '\n')
            ++have;
        if (out.isEmpty())
            return;
        for (int i = have; i < count; ++i)
            out += '\n';
    };
    // White space is only remembered as it is read and written here, once real text follows. That
    // makes a run of it one space and leaves none at the start of a line.
    const auto text = [&out, &pendingSpace](QByteArrayView piece) {
        if (pendingSpace && !out.isEmpty() && !out.endsWith('\n'))
            out += ' ';
        pendingSpace = false;
        out += piece;
    };
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const char c = html[i];
        if (c == '<') {
            if (startsWithNoCase(html, i, "<!--")) {
                const qsizetype close = html.indexOf("-->", i + 4);
                i = close < 0 ? n : close + 3;
                continue;
            }
            const bool closing = i + 1 < n && html[i + 1] == '/';
            qsizetype nameFrom = i + (closing ? 2 : 1);
            qsizetype nameTo = nameFrom;
            while (nameTo < n && (std::isalnum(uchar(html[nameTo])) || html[nameTo] == '!' || html[nameTo] == '?'))
                ++nameTo;
            // No name after the "<", as in "a < b": it is text.
            if (nameTo == nameFrom) {
                text("<");
                ++i;
                continue;
            }
            const qsizetype tagEnd = html.indexOf('>', nameTo);
            const qsizetype after = tagEnd < 0 ? n : tagEnd + 1;
            const QByteArray name = html.sliced(nameFrom, nameTo - nameFrom).toByteArray().toLower();
            if (!closing && skipped.contains(name)) {
                // What these hold is never shown: on to their end tag.
                const QByteArray endTag = "</" + name;
                // If the end tag never comes, the rest of the document is dropped, as it is after
                // a comment without an end.
                qsizetype at = after;
                while (at < n && !startsWithNoCase(html, at, endTag))
                    ++at;
                const qsizetype close = at < n ? html.indexOf('>', at) : -1;
                i = close < 0 ? n : close + 1;
                continue;
            }
            // Opening and closing tags are treated alike. For cells this leaves a single space
            // between neighbours: "<td>a</td><td>b</td>" reads "a b".
            if (paragraphs.contains(name))
                breakLine(2);
            else if (lines.contains(name))
                breakLine(1);
            else if (name == "td" || name == "th")
                pendingSpace = true;
            // Held at zero, so that a stray "</pre>" does not cancel a later "<pre>".
            if (name == "pre")
                preDepth = std::max(0, preDepth + (closing ? -1 : 1));
            if (name == "a" && !closing) {
                href = attributeValue(html.sliced(nameTo, after - nameTo), "href");
                linkTextFrom = out.size();
            } else if (name == "a" && closing && linkTextFrom >= 0) {
                const QByteArray words = out.mid(linkTextFrom).trimmed();
                const QByteArray lower = href.toLower();
                if ((lower.startsWith("http://") || lower.startsWith("https://")) && words != href)
                    text(QByteArray(" <" + href + '>'));
                linkTextFrom = -1;
                href.clear();
            }
            i = after;
            continue;
        }
        if (c == '&') {
            QByteArray decoded;
            if (const qsizetype used = decodeReference(html, i, decoded); used > 0) {
                text(decoded);
                i += used;
                continue;
            }
            text("&");
            ++i;
            continue;
        }
        if (isAsciiSpace(c) && preDepth == 0) {
            pendingSpace = true;
            ++i;
            continue;
        }
        // Takes the longest stretch without anything special. Inside <pre> white space belongs to
        // the stretch, which is how it is kept as written.
        qsizetype runEnd = i + 1;
        while (runEnd < n && html[runEnd] != '<' && html[runEnd] != '&' && (preDepth > 0 || !isAsciiSpace(html[runEnd])))
            ++runEnd;
        text(html.sliced(i, runEnd - i));
        i = runEnd;
    }
    while (out.endsWith('\n') || out.endsWith(' '))
        out.chop(1);
    return out;
}

void removeHtmlTagsAndExtraLineBreaks(QByteArray &utf8)
{
    // Markup goes first, because removing a tag can bring line breaks together: "a\n\n<p>\n\nb"
    // becomes "a\n\n\n\nb" and only then folds to "a\n\nb".
    removeMarkup(utf8);
    foldLineBreaks(utf8);
}

QString removeHtmlTagsAndExtraLineBreaks(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    removeHtmlTagsAndExtraLineBreaks(utf8);
    return QString::fromUtf8(utf8);
}

void removeRepeatedLinks(QByteArray &utf8)
{
    // Hashes, not the links: a body of nothing but links costs a few words per link. Two
    // different links sharing a 64-bit hash is not to be expected in any one body.
    QSet<size_t> seen;
    char *s = utf8.data();
    const qsizetype n = utf8.size();
    qsizetype write = 0;
    qsizetype read = 0;
    bool first = true;
    // Runs once more at read == n, for the piece after a final space. Empty pieces are kept like
    // words, so double spaces and a space at the end survive.
    while (read <= n) {
        const auto *space = static_cast<const char *>(std::memchr(s + read, ' ', size_t(n - read)));
        const qsizetype end = space ? space - s : n;
        const QByteArrayView piece(s + read, end - read);
        bool kept = true;
        // Pieces are cut at spaces only. One that holds a line break is no link to pieceLink(), so
        // it stays whole with the text around the break.
        if (const QByteArrayView link = pieceLink(piece); !link.isEmpty()) {
            const size_t hash = qHash(link);
            kept = !seen.contains(hash);
            seen.insert(hash);
        }
        if (kept) {
            if (!first)
                s[write++] = ' ';
            std::memmove(s + write, piece.data(), size_t(piece.size()));
            write += piece.size();
            first = false;
        }
        read = end + 1;
    }
    utf8.truncate(write);
}

QString removeRepeatedLinks(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    removeRepeatedLinks(utf8);
    return QString::fromUtf8(utf8);
}

QList<Span> buildRichTextWithLinks(const QString &text)
{
    QList<Span> spans;
    qsizetype plainFrom = 0;
    for (QRegularExpressionMatchIterator it = linkPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart();
        const QChar *link = text.constData() + start;
        const auto *found = reinterpret_cast<const char16_t *>(link);
        // Measured in UTF-16 units here, in bytes when pieceLink() calls the same function.
        const qsizetype length = addressLength(found, match.capturedLength());
        // Punctuation all the way back into "www." or the scheme: no address left.
        if (length <= linkPrefixLength(found, match.capturedLength()))
            continue;
        if (start > plainFrom)
            spans.append({text.mid(plainFrom, start - plainFrom), false});
        spans.append({text.mid(start, length), true});
        plainFrom = start + length;
    }
    if (plainFrom < text.size())
        spans.append({text.mid(plainFrom), false});
    return spans;
}

QUrl linkTarget(const QString &linkText)
{
    const bool bare = linkText.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
    // Strict mode makes malformed text an invalid URL instead of having Qt mend it.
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
        // Escaping comes before the line breaks are replaced; the other way round the "<br>"
        // itself would be escaped.
        const QString shown = span.text.toHtmlEscaped().replace(u'\n', QLatin1String("<br>"));
        const QUrl target = span.isLink ? linkTarget(span.text) : QUrl();
        // A link without a usable target is shown as plain text.
        if (target.isEmpty()) {
            rich += shown;
            continue;
        }
        // The three values go in with one arg() call. Chained calls would take a percent sequence
        // in the encoded address, such as "%20", for a placeholder of their own.
        rich += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%3</a>")
                    .arg(QString::fromUtf8(target.toEncoded()).toHtmlEscaped(), linkColor.toHtmlEscaped(), shown);
    }
    return rich;
}

QString PreparedBody::blockText(qsizetype index) const
{
    // `index` must be that of an existing block.
    const Block &block = blocks.at(index);
    return QString::fromUtf8(utf8.constData() + block.start, block.end - block.start);
}

PreparedBody prepareBody(QByteArray utf8)
{
    PreparedBody prepared;
    removeHtmlTagsAndExtraLineBreaks(utf8);
    removeRepeatedLinks(utf8);
    const char *s = utf8.constData();
    const qsizetype n = utf8.size();
    qsizetype from = 0;
    while (from < n) {
        // What fits is one block, even with blank lines in it, so a short body is never split.
        if (n - from <= kBlockBytes) {
            prepared.blocks.append({from, n, false});
            break;
        }
        const qsizetype limit = from + kBlockBytes;
        // Takes the last blank line within reach, to fill the block as far as possible. Its two
        // bytes are skipped and belong to neither block.
        if (const qsizetype at = blockEnd(s, from, limit, "\n\n"); at >= 0) {
            prepared.blocks.append({from, at, true});
            from = at + 2;
            continue;
        }
        // A line break anywhere within reach is preferred to a space, even when the space would
        // give a longer block.
        qsizetype at = blockEnd(s, from, limit, "\n");
        if (at < 0)
            at = blockEnd(s, from, limit, " ");
        if (at >= 0) {
            prepared.blocks.append({from, at, false});
            from = at + 1;
            continue;
        }
        // One run of text: cut between two characters.
        at = limit;
        // Steps back from UTF-8 continuation bytes (10xxxxxx) to the start of a character. If a
        // three-byte character starts one byte before the limit, the byte at the limit is a
        // continuation, so the cut moves back by one. The lower bound keeps at least one byte in
        // the block, so the loop always advances.
        while (at > from + 1 && (uchar(s[at]) & 0xC0) == 0x80)
            --at;
        prepared.blocks.append({from, at, false});
        from = at;
    }
    // The blocks hold offsets, not pointers, so they stay right when the array moves.
    prepared.utf8 = std::move(utf8);
    return prepared;
}

QByteArray utf8Prefix(const QByteArray &utf8, qsizetype bytes)
{
    if (bytes >= utf8.size())
        return utf8;
    qsizetype end = bytes;
    // Looks at the first byte left out: if it continues a character, that character is dropped
    // whole. Two bytes of "aé" (61 C3 A9) give "a", because A9 is a continuation and C3 is not.
    while (end > 0 && (uchar(utf8.at(end)) & 0xC0) == 0x80)
        --end;
    return utf8.left(end);
}

QString blockRichText(const QString &blockText, const QString &linkColor)
{
    // Spaces as written: a plain-text body may line things up with them.
    return QStringLiteral("<p style=\"white-space:pre-wrap; margin:0\">") + toRichText(buildRichTextWithLinks(blockText), linkColor)
        + QStringLiteral("</p>");
}

} // namespace email_body_text
