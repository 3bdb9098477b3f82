/*
 * Checks the text work behind an open message: cleaning plain bodies, turning HTML into text,
 * finding links and escaping them for display, cutting long bodies into blocks, and naming, sizing
 * and decoding attachments. Nearly all cases are table rows: a slot ending in _data fills them and
 * the slot of the same name runs once per row. The functions called take their input as arguments,
 * so rows don't depend on one another. The later attachment tests build on the earlier ones, since
 * archive entries combine the naming, the distinct names and the decoding tested before.
 * runDetailsTextTests starts the set.
 */
#include "domain/email/AttachmentFiles.h"
#include "domain/email/ShownText.h"
#include "domain/email/EmailBodyText.h"
#include "platform/errors/Error.h"

#include <QTest>

using namespace Qt::StringLiterals;
using email_body_text::Span;

// Lets a list of spans be held in a test data column, as linkSpans_data does. It has to stand at
// global scope, outside the class.
Q_DECLARE_METATYPE(QList<Span>)

// The body text of an open message and the attachment cards' texts and file names.
class TestDetailsText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Plain text with angle brackets and bodies made from markup, through both cleaning steps.
    void bodySteps_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        // The tags go without leaving anything, even br. The run of line breaks, with the spaces
        // on one of its lines, becomes a single blank line.
        QTest::newRow("tags go, line breaks fold") << u"<p>Hi</p>\n\n\n  \nthere<br/>"_s << u"Hi\n\nthere"_s;
        QTest::newRow("one line break stays") << u"a\nb"_s << u"a\nb"_s;
        // Folding starts at the first \n, so the \r before it stays while the later ones go with
        // the run: \r, then \n\n.
        QTest::newRow("blank lines with CR LF") << u"a\r\n\r\n\r\nb"_s << u"a\r\n\nb"_s;
        // A letter after "<" doesn't make a tag by itself; an address must survive, or the
        // sender's words would lose it.
        QTest::newRow("an address in angle brackets") << u"Ada Lindqvist <ada@example.com>"_s << u"Ada Lindqvist <ada@example.com>"_s;
        QTest::newRow("comparisons") << u"a < b and c > d, 1<2, x>y"_s << u"a < b and c > d, 1<2, x>y"_s;
        QTest::newRow("arrows and a lone bracket") << u"<-- here -> there <"_s << u"<-- here -> there <"_s;
        // Covers a ">" inside a comment and inside a quoted value, neither of which may end the
        // markup early. What stays is the line break after body, the two cells with nothing
        // between them, and the break after the row.
        QTest::newRow("a table of markup")
            << u"<!DOCTYPE html><html><head><!-- a\n> note --></head><body>\n<table class=\"t\" data-x='a>b'>"
               "<tr><td>1</td><td>2</td></tr>\n</table><o:p></o:p><IMG SRC=\"x.png\"/></body></html>"_s
            << u"\n12\n"_s;
        QTest::newRow("an attribute value holding \"<\" is text") << u"<a title=\"1<2\">x"_s << u"<a title=\"1<2\">x"_s;
        QTest::newRow("a tag never closed is text") << u"x <b y"_s << u"x <b y"_s;
        // Text without an end mark is kept whole, so a stray "<!--" can't swallow the rest of a
        // message.
        QTest::newRow("a comment never closed is text") << u"<!-- a <!-- b"_s << u"<!-- a <!-- b"_s;
        // Only links are dropped as repeats; ordinary words may occur as often as they like.
        QTest::newRow("ordinary words repeat") << u"the cat and the dog"_s << u"the cat and the dog"_s;
        // The white space before the repeat goes with it, so no space is left at the end.
        QTest::newRow("a repeated link shows once")
            << u"see https://a.example/x or https://a.example/x"_s << u"see https://a.example/x or"_s;
        // The angle brackets go together with the repeated link, while a link seen for the first
        // time keeps its own.
        QTest::newRow("a link, then the same in angle brackets")
            << u"www.a.example <www.a.example> and <https://b.example>"_s << u"www.a.example and <https://b.example>"_s;
        // Links are compared as whole words: the full stop makes the second one different, and
        // dropping it would lose the end of the sentence.
        QTest::newRow("a link ending a sentence is not a repeat")
            << u"https://a.example/x https://a.example/x."_s << u"https://a.example/x https://a.example/x."_s;
        QTest::newRow("links differing in case both stay")
            << u"HTTP://a.example http://a.example"_s << u"HTTP://a.example http://a.example"_s;
        QTest::newRow("not ASCII") << u"été <b>日本</b> www.é.example www.é.example"_s
                                   << u"été 日本 www.é.example"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void bodySteps()
    {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        using namespace email_body_text;
        // The link step works on text already free of tags, so it sees links as the reader will.
        QCOMPARE(removeRepeatedLinks(removeHtmlTagsAndExtraLineBreaks(body)), shown);
    }

    // A message with only an HTML body, as its text: what a reader of the page would see.
    void htmlOnlyBodies_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        // These elements lose their content as well as their tags, whatever the case of the name.
        QTest::newRow("head, style, script and title are not text")
            << u"<html><HEAD><title>T</title><style>p{color:red}</style></head><body><script>x()</script>Hi</body>"_s
            << u"Hi"_s;
        // Blocks are set apart by a blank line and br gives one line break. A line break within
        // the source text is only white space and folds, with the spaces after it, into one space.
        QTest::newRow("paragraphs, headings and line breaks")
            << u"<h1>Order</h1><p>Thanks,\n   Ana</p><p>Line<br>next</p>"_s << u"Order\n\nThanks, Ana\n\nLine\nnext"_s;
        // Cells are joined by a space and rows by a line break; text after the table starts after
        // a blank line.
        QTest::newRow("a table's rows and cells")
            << u"<table><tr><td>Item</td><td>Price</td></tr><tr><td>Pen</td><td>2</td></tr></table>after"_s
            << u"Item Price\nPen 2\n\nafter"_s;
        // References are decoded into text and not read again as markup, so &lt;tag&gt; shows as
        // <tag>. An unknown name and a lone "&" stay as written, and &nbsp; gives a space.
        QTest::newRow("character references")
            << u"a &amp; b&nbsp;&#8212; &#x263A; &lt;tag&gt; &rsquo;s &unknown; & alone"_s
            << u"a & b \u2014 \u263A <tag> \u2019s &unknown; & alone"_s;
        // The address is added in angle brackets only where the words differ from it; the second
        // link would otherwise show the same address twice.
        QTest::newRow("a link's address follows its words")
            << u"<a href=\"https://shop.example/t?id=9\">Track it</a>, <a href='https://b.example'>https://b.example</a>"_s
            << u"Track it <https://shop.example/t?id=9>, https://b.example"_s;
        // Only the words remain. The second link also has an unquoted value and capital letters.
        QTest::newRow("an address that is not the web is left out")
            << u"<a href=\"mailto:a@b.org\">write</a> <A HREF=javascript:x>x</A>"_s << u"write x"_s;
        QTest::newRow("pre keeps its spaces") << u"<pre>a  b\n  c</pre>d"_s << u"a  b\n  c\nd"_s;
        QTest::newRow("comments and a lone bracket")
            << u"1 <!-- pixel --><img src=x>< 2 and 3 > 2"_s << u"1 < 2 and 3 > 2"_s;
        // An unclosed style hides what follows, unlike the unclosed comment in bodySteps, which
        // stays as text.
        QTest::newRow("a style never closed hides the rest") << u"a<style>b"_s << u"a"_s;
        QTest::newRow("not ASCII") << u"<p>\u00e9t\u00e9</p><p>\u65e5\u672c</p>"_s << u"\u00e9t\u00e9\n\n\u65e5\u672c"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void htmlOnlyBodies()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        // htmlAsText takes and returns UTF-8 bytes, hence the conversion on both sides.
        QCOMPARE(QString::fromUtf8(email_body_text::htmlAsText(html.toUtf8())), text);
    }

    // The flag in a span tells whether it is a link. In each row the spans joined in order give
    // the input back, so whatever is trimmed from a link must turn up in the plain span after it.
    void linkSpans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Span>>("spans");
        QTest::newRow("none") << u"plain text"_s << QList<Span>{{u"plain text"_s, false}};
        // The prefix is matched in any case, but the link keeps its spelling.
        QTest::newRow("in the middle, any case")
            << u"go to HTTPS://A.example/p?q=1 now"_s
            << QList<Span>{{u"go to "_s, false}, {u"HTTPS://A.example/p?q=1"_s, true}, {u" now"_s, false}};
        QTest::newRow("punctuation ending a sentence")
            << u"www.a.example, then\nhttp://b.example/edit. ok?! x:"_s
            << QList<Span>{{u"www.a.example"_s, true}, {u", then\n"_s, false}, {u"http://b.example/edit"_s, true}, {u". ok?! x:"_s, false}};
        // Trimming goes on from the end until something other than punctuation is met, here the
        // slash.
        QTest::newRow("all of it punctuation") << u"https://a.example/?!.;:,"_s
                                               << QList<Span>{{u"https://a.example/"_s, true}, {u"?!.;:,"_s, false}};
        // The same characters within the link are part of it; only those at its end are trimmed.
        QTest::newRow("punctuation inside stays") << u"https://a.example/a.b,c;d?e=f!g"_s
                                                  << QList<Span>{{u"https://a.example/a.b,c;d?e=f!g"_s, true}};
        QTest::newRow("a bracket around the link")
            << u"(see www.a.example/x). [https://b.example] <http://c.example>"_s
            << QList<Span>{{u"(see "_s, false}, {u"www.a.example/x"_s, true}, {u"). ["_s, false}, {u"https://b.example"_s, true},
                           {u"] <"_s, false}, {u"http://c.example"_s, true}, {u">"_s, false}};
        // A closing bracket belongs to the link if the link opened it. In "Foo_(bar))." the full
        // stop goes, then the outer bracket, which has no partner inside, and "(bar)" stays.
        QTest::newRow("a bracket the link opens")
            << u"https://w.example/Foo_(bar) and (https://w.example/Foo_(bar))."_s
            << QList<Span>{{u"https://w.example/Foo_(bar)"_s, true}, {u" and ("_s, false}, {u"https://w.example/Foo_(bar)"_s, true},
                           {u")."_s, false}};
        // With the punctuation trimmed, nothing is left after the prefix, so the whole text stays
        // one plain span.
        QTest::newRow("nothing after the scheme is no link") << u"http://. www.)"_s << QList<Span>{{u"http://. www.)"_s, false}};
        QTest::newRow("only a scheme is no link") << u"ftp://a.example"_s << QList<Span>{{u"ftp://a.example"_s, false}};
    }

    void linkSpans()
    {
        QFETCH(QString, text);
        QFETCH(QList<Span>, spans);
        QCOMPARE(email_body_text::buildRichTextWithLinks(text), spans);
    }

    // Blocks: every character of the cleaned text in one block or in the white space it was cut
    // at, none over the size, cut where a reader would; the first part of a body cuts like the
    // whole.
    void bodyBlocks_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("cuts"); // what each cut dropped: "p" a blank line, "n" a line break, "s" a space, "-" nothing
        // Rows are sized from the constant, so they still force the same cuts when the block size
        // changes.
        const qsizetype size = email_body_text::kBlockBytes;
        const QByteArray line = QByteArray(99, 'x') + '\n';
        QTest::newRow("small") << QByteArray("one\n\ntwo") << QString();
        // Each paragraph is ten bytes short of a block, so the start of the next would fit. The
        // cut must still fall at the blank line, one paragraph to a block.
        QTest::newRow("paragraphs") << (QByteArray(size - 10, 'a') + "\n\n" + QByteArray(size - 10, 'b') + "\n\n" + QByteArray(size - 10, 'c'))
                                    << u"pp"_s;
        // A line is 100 bytes, and the count is rounded down and then raised by one, so the text
        // is just over two blocks long and needs a third.
        QTest::newRow("lines without blank ones") << line.repeated(size * 2 / line.size() + 1) << u"nn"_s;
        // Five bytes repeated size / 2 times make two and a half blocks, so there are two cuts,
        // both at a space.
        QTest::newRow("one long line of words") << QByteArray("word ").repeated(size / 2) << u"ss"_s;
        // One byte more than two blocks: with no white space to cut at, the cuts drop nothing and
        // the last block holds that single byte.
        QTest::newRow("no white space") << QByteArray(size * 2 + 1, 'z') << u"--"_s;
        // Two-byte characters: a cut never splits one.
        QTest::newRow("no white space, not ASCII") << QString(size + 1, QChar(0xe9)).toUtf8() << u"--"_s;
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void bodyBlocks()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, cuts);
        using namespace email_body_text;
        // Blocks are byte ranges, start to end, into the cleaned UTF-8 in the same result, not
        // copies of the text.
        const PreparedBody prepared = prepareBody(body);
        QString seen;
        QByteArray joined;
        for (qsizetype i = 0; i < prepared.blocks.size(); ++i) {
            const Block &block = prepared.blocks.at(i);
            QVERIFY(block.end - block.start <= kBlockBytes);
            // Decoding half a character gives a replacement character, which encodes to other
            // bytes, so a round trip that changes nothing proves the block holds whole characters.
            QVERIFY(QString::fromUtf8(prepared.utf8.mid(block.start, block.end - block.start)).toUtf8()
                    == prepared.utf8.mid(block.start, block.end - block.start));
            joined += prepared.utf8.mid(block.start, block.end - block.start);
            if (i + 1 == prepared.blocks.size()) {
                // The last block must reach the end of the text; there is no cut after it to
                // check.
                QCOMPARE(block.end, prepared.utf8.size());
                break;
            }
            const QByteArray cut = prepared.utf8.mid(block.end, prepared.blocks.at(i + 1).start - block.end);
            // gapAfter is set for a dropped blank line alone, not for a single line break or a
            // space.
            QCOMPARE(block.gapAfter, cut == "\n\n");
            // The "?" stands for any other cut. No row expects it, so dropping more white space
            // than allowed fails the comparison below.
            seen += cut == "\n\n" ? u'p' : cut == "\n" ? u'n' : cut == " " ? u's' : cut.isEmpty() ? u'-' : u'?';
            joined += cut;
        }
        QCOMPARE(seen, cuts);
        // Blocks and cuts put together must be the whole text: nothing lost, doubled or out of
        // order.
        QCOMPARE(joined, prepared.utf8);
        QVERIFY(body.isEmpty() || !prepared.blocks.isEmpty());

        // Prepares only the first two thirds, as when a body is there in part. Its last block is
        // left out of the comparison because the prefix may end in the middle of it; the earlier
        // ones must match in range and gap, or text already laid out would shift once the rest
        // arrives.
        const QList<Block> head = prepareBody(utf8Prefix(body, body.size() * 2 / 3)).blocks;
        for (qsizetype i = 0; i + 1 < head.size(); ++i)
            QCOMPARE(head.at(i), prepared.blocks.at(i));
    }

    void linkTargets_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target"); // empty: not opened
        QTest::newRow("https") << u"https://a.example/x"_s << u"https://a.example/x"_s;
        QTest::newRow("www. gets https") << u"www.a.example/x"_s << u"https://www.a.example/x"_s;
        // The prefix is recognised in capitals too, and the host comes out in lower case, as QUrl
        // writes it.
        QTest::newRow("WWW. in capitals") << u"WWW.A.example"_s << u"https://www.a.example"_s;
        // A link refused gives an empty QUrl, whose text is the empty string the row expects.
        QTest::newRow("no host") << u"http://"_s << QString();
        QTest::newRow("javascript is never opened") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("file is never opened") << u"file:///etc/passwd"_s << QString();
    }

    void linkTargets()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QCOMPARE(email_body_text::linkTarget(link).toString(), target);
    }

    // Nothing of a message is read as markup: an image tag, an entity, quotes in a link all show
    // as text.
    void richTextEscapesTheMessage()
    {
        const QString rich = email_body_text::toRichText(
            {{u"<img src=\"http://x.example/t.png\"> &amp; "_s, false}, {u"https://a.example/?a=1&c=2"_s, true}, {u" http://a.example/\"><b>"_s, true}},
            u"#2196f3"_s);
        QVERIFY(!rich.contains(u"<img"_s));
        // The message's own "&amp;" is escaped once more to "&amp;amp;", so the reader sees
        // exactly the characters that were sent.
        QVERIFY(rich.contains(u"&lt;img src=&quot;http://x.example/t.png&quot;&gt; &amp;amp; "_s));
        // Inside the href the "&" between the parameters is escaped as well, as an attribute value
        // requires.
        QVERIFY(rich.contains(u"<a href=\"https://a.example/?a=1&amp;c=2\""_s));
        // A link with markup in it is no address: shown as text.
        QVERIFY(rich.contains(u"http://a.example/&quot;&gt;&lt;b&gt;"_s));
        // Two spans were flagged as links, but only the first becomes one: the flag alone isn't
        // enough when the text holds quotes or brackets.
        QCOMPARE(rich.count(u"<a "_s), 1);
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << u"0.00 KB"_s;
        // 1023 / 1024 is 0.999, which two decimals round up to 1.00.
        QTest::newRow("1023") << qint64(1023) << u"1.00 KB"_s;
        QTest::newRow("1048576") << qint64(1048576) << u"1.00 MB"_s;
        // The unit changes where the rounded megabytes reach 1.00: 1043334 / 1048576 is just above
        // 0.995. One byte less stays in kilobytes, 1043333 / 1024 = 1018.88, so "1.00 MB" is never
        // preceded by a "0.99 MB".
        QTest::newRow("1043334 rounds to a megabyte") << qint64(1043334) << u"1.00 MB"_s;
        QTest::newRow("1043333") << qint64(1043333) << u"1018.88 KB"_s;
        QTest::newRow("25 MB") << qint64(26214400) << u"25.00 MB"_s;
    }

    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(attachment_files::sizeText(bytes), text);
    }

    void iconPaths_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("icon");
        // Office types are mapped to their short extension, as their long type names are not used
        // for the icon files.
        QTest::newRow("word") << u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s
                              << u"assets/icons/file_extensions/docx.svg"_s;
        QTest::newRow("excel") << u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s
                               << u"assets/icons/file_extensions/xlsx.svg"_s;
        QTest::newRow("powerpoint") << u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s
                                    << u"assets/icons/file_extensions/pptx.svg"_s;
        // Other known types give the file name directly, with the slash replaced by an underscore.
        QTest::newRow("png") << u"image/png"_s << u"assets/icons/file_extensions/image_png.svg"_s;
        QTest::newRow("svg+xml") << u"image/svg+xml"_s << u"assets/icons/file_extensions/image_svg+xml.svg"_s;
        // The type comes from the message, so it must not be able to steer the path out of the
        // icon folder.
        QTest::newRow("a path in the type") << u"../../secret"_s << u"assets/icons/file_extensions/default_file.svg"_s;
        // Parameters are not stripped before the lookup; a type that carries them gets the default
        // icon.
        QTest::newRow("parameters") << u"text/plain; charset=utf-8"_s
                                    << u"assets/icons/file_extensions/default_file.svg"_s;
        QTest::newRow("empty") << QString() << u"assets/icons/file_extensions/default_file.svg"_s;
    }

    void iconPaths()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, icon);
        QCOMPARE(attachment_files::iconPath(mimeType), icon);
    }

    // What the user reads of a sender, a subject or a file name shows in the order it is written.
    void directionControlsAreNotShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // U+202E shows what follows from right to left, so this name would look like
        // "invoiceexe.pdf". Without the control the real ending is visible.
        QTest::newRow("an override hiding .exe") << u"invoice\u202efdp.exe"_s << u"invoicefdp.exe"_s;
        QTest::newRow("every embedding and override")
            << u"a\u202ab\u202bc\u202cd\u202de\u202ef"_s << u"abcdef"_s;
        QTest::newRow("every isolate") << u"\u2066a\u2067b\u2068c\u2069"_s << u"abc"_s;
        QTest::newRow("right-to-left letters stay") << u"\u05e9\u05dc\u05d5\u05dd <a@b.org>"_s
                                                    << u"\u05e9\u05dc\u05d5\u05dd <a@b.org>"_s;
        // U+200F and U+200E are marks, not embeddings or overrides, and are left in place.
        QTest::newRow("marks that reorder nothing stay") << u"a\u200fb\u200ec"_s << u"a\u200fb\u200ec"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void directionControlsAreNotShown()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(shown_text::withoutDirectionControls(text), shown);
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        const QString fallback = u"attachment 1"_s;
        QTest::newRow("plain") << u"report.pdf"_s << u"report.pdf"_s;
        // The NUL is joined on as a QChar and becomes an underscore, so the name goes on after it
        // instead of ending there.
        QTest::newRow("a NUL does not cut it") << (u"nul"_s + QChar(0) + u"hidden.txt"_s) << u"nul_hidden.txt"_s;
        // Each control character gives one underscore: \r and \n make two.
        QTest::newRow("control characters") << u"tab\there\r\n.txt"_s << u"tab_here__.txt"_s;
        QTest::newRow("characters Windows refuses") << u"a<b>c:d\"e|f?g*h.txt"_s << u"a_b_c_d_e_f_g_h.txt"_s;
        // Direction controls are removed, not replaced by an underscore like the other refused
        // characters.
        QTest::newRow("right-to-left override") << u"invoice\u202efdp.exe"_s << u"invoicefdp.exe"_s;
        QTest::newRow("isolates and embeddings") << u"\u2066a\u202ab\u2069\u202c.pdf\u2067"_s << u"ab.pdf"_s;
        // Windows drops dots and spaces at the end of a name, so they go here, alternating ones
        // included.
        QTest::newRow("dots and spaces at the end") << u"report. . ."_s << u"report"_s;
        QTest::newRow("a device name") << u"CON"_s << u"_CON"_s;
        QTest::newRow("a device name with an extension") << u"nul.txt"_s << u"_nul.txt"_s;
        // The part before the dot is compared without its trailing space and without regard to
        // case, as Windows does with device names.
        QTest::newRow("a device name in any case") << u"Com1 .log"_s << u"_Com1 .log"_s;
        QTest::newRow("a printer port") << u"lpt9"_s << u"_lpt9"_s;
        QTest::newRow("longer than a device name") << u"console.txt"_s << u"console.txt"_s;
        // Only COM and LPT with a single digit are device names; "com10" is an ordinary one.
        QTest::newRow("port number of two digits") << u"com10.txt"_s << u"com10.txt"_s;
        QTest::newRow("decomposed accents composed") << u"e\u0301te\u0301.txt"_s << u"\u00e9t\u00e9.txt"_s;
        // The limit is 255 bytes with the extension kept: 251 + 4.
        QTest::newRow("too long, cut before the extension") << (QString(300, u'a') + u".pdf"_s)
                                                            << (QString(251, u'a') + u".pdf"_s);
        // 251 bytes remain before ".txt" and each letter takes two, so 125 fit, 254 bytes in all.
        QTest::newRow("too long, cut on whole characters") << (QString(200, u'\u00e9') + u".txt"_s)
                                                           << (QString(125, u'\u00e9') + u".txt"_s);
        // Each emoji takes four bytes: 62 make 248, and a 63rd would bring the name to 256.
        QTest::newRow("too long, no half emoji") << (u"\U0001F600"_s.repeated(70) + u".txt"_s)
                                                 << (u"\U0001F600"_s.repeated(62) + u".txt"_s);
        QTest::newRow("empty") << QString() << fallback;
        QTest::newRow("dots only") << u"..."_s << fallback;
        QTest::newRow("a space") << u" "_s << fallback;
        QTest::newRow("a folder") << u"a/"_s << fallback;
        // The test for an empty name must come after the controls are removed, or this one would
        // be saved with no name.
        QTest::newRow("an override alone") << u"\u202e"_s << fallback;
        // Both kinds of slash separate folders, whatever the platform, and only the last part is
        // kept.
        QTest::newRow("a folder in a name") << u"..\\..\\x/y.txt"_s << u"y.txt"_s;
    }

    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        const QString safe = attachment_files::safeFileName(name, u"attachment 1"_s);
        QCOMPARE(safe, saved);
        // Counted in UTF-8 bytes, the measure in which common file systems limit a name.
        QVERIFY(safe.toUtf8().size() <= 255);
        QCOMPARE(QString::fromUtf8(safe.toUtf8()), safe); // no lone surrogate
    }

    void savedNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("plain") << QStringList{u"a.pdf"_s, u"b.txt"_s} << QStringList{u"a.pdf"_s, u"b.txt"_s};
        QTest::newRow("paths lose their folders")
            << QStringList{u"/etc/passwd"_s, u"..\\..\\x"_s, u"dir/y.txt"_s}
            << QStringList{u"passwd"_s, u"x"_s, u"y.txt"_s};
        // All four names come out empty and share one fallback, so they are numbered like any
        // other repeats.
        QTest::newRow("nothing left gets a name")
            << QStringList{u""_s, u".."_s, u"."_s, u"a/"_s}
            << QStringList{u"attachment"_s, u"attachment (2)"_s, u"attachment (3)"_s, u"attachment (4)"_s};
        // The second name takes "a (2).pdf", so the third, which really is called that, must give
        // way in its turn. ".profile" counts as a name without extension, so its number goes at
        // the end.
        QTest::newRow("same names made distinct")
            << QStringList{u"a.pdf"_s, u"a.pdf"_s, u"a (2).pdf"_s, u".profile"_s, u".profile"_s}
            << QStringList{u"a.pdf"_s, u"a (2).pdf"_s, u"a (2) (2).pdf"_s, u".profile"_s, u".profile (2)"_s};
        // Names are compared without case, since a file system that ignores it would let one
        // overwrite another; each keeps its own spelling.
        QTest::newRow("names that differ only in case")
            << QStringList{u"notes.txt"_s, u"Notes.txt"_s, u"NOTES.TXT"_s}
            << QStringList{u"notes.txt"_s, u"Notes (2).txt"_s, u"NOTES (3).TXT"_s};
        QTest::newRow("the same name composed and decomposed")
            << QStringList{u"\u00e9.txt"_s, u"e\u0301.txt"_s} << QStringList{u"\u00e9.txt"_s, u"\u00e9 (2).txt"_s};
        // Distinct names are found after the cleaning, as all three become "a_.txt" only then.
        QTest::newRow("names made the same by the rules")
            << QStringList{u"a?.txt"_s, u"a*.txt"_s, u"a\u202e_.txt"_s}
            << QStringList{u"a_.txt"_s, u"a_ (2).txt"_s, u"a_ (3).txt"_s};
        // The number is counted in the length: 247 + 4 for " (2)" + 4 for ".pdf" is 255 again.
        QTest::newRow("long names stay within the length")
            << QStringList{QString(300, u'a') + u".pdf"_s, QString(300, u'a') + u".pdf"_s}
            << QStringList{QString(251, u'a') + u".pdf"_s, QString(247, u'a') + u" (2).pdf"_s};
    }

    void savedNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, saved);
        QCOMPARE(attachment_files::distinctFileNames(names), saved);
    }

    void attachmentNames_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("name");
        // A name that is present wins, even where its extension doesn't match the type.
        QTest::newRow("its own name") << u"a.txt"_s << u"application/pdf"_s << 1 << u"a.txt"_s;
        // Without a name, the position gives the number and the type gives the extension; an
        // unknown type gives none.
        QTest::newRow("nameless PDF") << QString() << u"application/pdf"_s << 2 << u"attachment 2.pdf"_s;
        QTest::newRow("nameless PNG") << QString() << u"image/png"_s << 1 << u"attachment 1.png"_s;
        QTest::newRow("nameless, unknown type") << QString() << u"application/x-no-such-type"_s << 3 << u"attachment 3"_s;
        QTest::newRow("nameless, no type") << QString() << QString() << 1 << u"attachment 1"_s;
    }

    void attachmentNames()
    {
        QFETCH(QString, filename);
        QFETCH(QString, mimeType);
        QFETCH(int, position);
        QFETCH(QString, name);
        QCOMPARE(attachment_files::attachmentName(Attachment(filename, mimeType, u"id"_s, 1), position), name);
    }

    void attachmentData_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        // The bytes fb ff split into the six-bit values 62, 63 and 60, so the text uses both
        // characters in which the standard and URL-safe alphabets differ.
        QTest::newRow("standard") << u"+/8="_s << QByteArray("\xfb\xff", 2) << true;
        QTest::newRow("URL-safe") << u"-_8="_s << QByteArray("\xfb\xff", 2) << true;
        QTest::newRow("empty") << QString() << QByteArray() << true;
        // Padding is required, though many decoders accept data without it.
        QTest::newRow("no padding") << u"-_8"_s << QByteArray() << false;
        QTest::newRow("a line break") << u"+/8=\n"_s << QByteArray() << false;
        // Either alphabet is accepted, but not a mix of the two.
        QTest::newRow("both alphabets") << u"+_8="_s << QByteArray() << false;
        QTest::newRow("not Latin-1") << u"\u00e9\u00e9\u00e9\u00e9"_s << QByteArray() << false;
    }

    void attachmentData()
    {
        QFETCH(QString, base64);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        // For invalid rows the bytes cell is only a filler; the decoder must throw FormatError and
        // not return part of the data.
        if (valid)
            QCOMPARE(attachment_files::decodeAttachmentData(base64), bytes);
        else
            QVERIFY_THROWS_EXCEPTION(FormatError, attachment_files::decodeAttachmentData(base64));
    }

    // More downloaded items than the message lists, or fewer: nothing read past the list, extras
    // named; names from the server made safe and distinct.
    void archiveEntriesFollowTheDownloads()
    {
        const QList<Attachment> listed{{u"..\\report.pdf"_s, u"application/pdf"_s, u"1"_s, 1},
                                       {u"report.pdf"_s, u"application/pdf"_s, u"2"_s, 1}};
        // The three items used below decode to "a", "b" and "c".
        const auto item = [](const char *base64) { return AttachmentResponse{1, QString::fromLatin1(base64)}; };
        const QList<ZipEntry> three = attachment_files::archiveEntries(listed, {item("YQ=="), item("Yg=="), item("Yw==")});
        QCOMPARE(three.size(), 3);
        QCOMPARE(three[0].name, u"report.pdf"_s);
        // The first name loses its folder and becomes "report.pdf", so the second, listed with
        // just that name, gets the number.
        QCOMPARE(three[1].name, u"report (2).pdf"_s);
        // The third item has no listed attachment, so its name comes from its position, without a
        // type to give an extension.
        QCOMPARE(three[2].name, u"attachment 3"_s);
        // A listed attachment without a name is saved under the name its card shows.
        const QList<ZipEntry> nameless = attachment_files::archiveEntries(
            {{QString(), u"application/pdf"_s, u"1"_s, 1}, {u"Attachment 1.PDF"_s, u"application/pdf"_s, u"2"_s, 1}},
            {item("YQ=="), item("Yg==")});
        QCOMPARE(nameless[0].name, u"attachment 1.pdf"_s);
        // The name made up for the first attachment takes part in the comparison, and the second
        // differs from it only in case.
        QCOMPARE(nameless[1].name, u"Attachment 1 (2).PDF"_s);
        QCOMPARE(three[2].data, QByteArray("c"));
        // Entries follow the downloads: two listed and one downloaded give one entry.
        QCOMPARE(attachment_files::archiveEntries(listed, {item("YQ==")}).size(), 1);
        // One undecodable item fails the whole call, so no archive is made with a file missing
        // unnoticed.
        QVERIFY_THROWS_EXCEPTION(FormatError, attachment_files::archiveEntries(listed, {item("Y")}));
    }

    void zipTargets_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("target");
        QTest::newRow("suggested") << u"/home/u/attachments"_s << u"/home/u/attachments.zip"_s;
        QTest::newRow("typed with .zip") << u"/home/u/all.zip"_s << u"/home/u/all.zip"_s;
        QTest::newRow("in capitals") << u"/home/u/ALL.ZIP"_s << u"/home/u/ALL.ZIP"_s;
        // Another ending is kept and .zip added after it, so the chosen name isn't altered, only
        // extended.
        QTest::newRow("another ending") << u"/home/u/all.pdf"_s << u"/home/u/all.pdf.zip"_s;
    }

    void zipTargets()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, target);
        QCOMPARE(attachment_files::zipTargetPath(chosen), target);
    }
};

// Gives back qExec's result, 0 when all tests pass.
int runDetailsTextTests(int argc, char **argv)
{
    TestDetailsText test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestDetailsText.moc"
