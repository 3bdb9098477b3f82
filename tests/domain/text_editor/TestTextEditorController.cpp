/*
 * Runs a TextEditorController against bare QTextDocuments and checks that text and styles stay the
 * same in the body it holds and in the views attached to it. Edits are made on a view after
 * attachView(), or through the controller itself, and results are read from plainText(),
 * document() and the other views. Plain text is compared for wording and breaks, HTML for styles.
 * Each test builds its own controller and documents, so no state passes between tests or data
 * rows.
 */
#include "domain/text_editor/TextEditorController.h"

#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>
#include <memory>

using Edit = std::function<void(QTextDocument &)>;
// Lets a std::function be stored in a QTest column and read back by QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Edit)

namespace {

// What a view shows, styles and all, without the view's own default font.
QString shown(const QTextDocument &document)
{
    return document.toHtml();
}

QTextCursor selection(QTextDocument &document, int from, int to)
{
    QTextCursor cursor(&document);
    cursor.setPosition(from);
    // The first setPosition() moves the anchor along, this one leaves it at from. With from equal
    // to to, the result is a bare cursor for inserting.
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return cursor;
}

void makeBold(QTextDocument &document, int from, int to)
{
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Merging sets the weight alone, so other properties already on the range survive.
    selection(document, from, to).mergeCharFormat(bold);
}

} // namespace

// The shared body document alone, with plain QTextDocuments standing in for the views' own.
class TestTextEditorController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readOutIsPlainWithOneBreakPerLine_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");
        // Even an empty document has one paragraph, hence a lone break rather than an empty
        // string.
        QTest::newRow("empty") << QString() << QStringLiteral("\n");
        QTest::newRow("one line") << QStringLiteral("Hello") << QStringLiteral("Hello\n");
        QTest::newRow("paragraphs") << QStringLiteral("<p>one</p><p>two</p>") << QStringLiteral("one\ntwo\n");
        QTest::newRow("empty line between") << QStringLiteral("one<br><br>two") << QStringLiteral("one\n\ntwo\n");
        // Qt keeps <br> as a line separator inside the paragraph, not as a new paragraph, yet both
        // must read out as one "\n".
        QTest::newRow("line break inside a paragraph") << QStringLiteral("one<br>two") << QStringLiteral("one\ntwo\n");
        QTest::newRow("styles")
            << QStringLiteral("<b>bold</b> <i>italic</i> <u>under</u> <span style=\"background-color:#ffeb3b\">marked</span>")
            << QStringLiteral("bold italic under marked\n");
        QTest::newRow("markup characters stay text")
            << QStringLiteral("a &lt;b&gt; &amp; c") << QStringLiteral("a <b> & c\n");
        QTest::newRow("non-breaking space") << QStringLiteral("a&nbsp;b") << QStringLiteral("a b\n");
        // A document holds an image as one object replacement character, which must not reach the
        // plain text.
        QTest::newRow("image placeholder") << QStringLiteral("a<img src=\"x.png\">b") << QStringLiteral("ab\n");
    }

    void readOutIsPlainWithOneBreakPerLine()
    {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        TextEditorController controller;
        QTextDocument view;
        controller.attachView(&view);
        // Set after attaching, so the text has to travel from the view to the body before it can
        // be read out.
        view.setHtml(html);
        QCOMPARE(controller.plainText(), plain);
    }

    void insertAtStartStandsInFrontUnstyled()
    {
        TextEditorController controller;
        QTextDocument view;
        controller.attachView(&view);
        view.setPlainText(QStringLiteral("the end"));
        // Covers all seven characters, so position 0, where the insertion happens, borders on bold
        // text whose style could spread to it.
        makeBold(view, 0, 7);
        QTextCursor typing(&view);
        typing.movePosition(QTextCursor::End);

        // "\r\n" must count as one break, and the final "\n" puts the old text in a paragraph of
        // its own.
        controller.insertPlainTextAtStart(QStringLiteral("Forwarded\r\nline two\n"));

        QCOMPARE(controller.plainText(), QStringLiteral("Forwarded\nline two\nthe end\n"));
        QCOMPARE(view.toPlainText(), QStringLiteral("Forwarded\nline two\nthe end"));
        // charFormat() describes the character before the cursor's position, so selecting 0 to 1
        // reads the first character.
        QCOMPARE(selection(view, 0, 1).charFormat().fontWeight(), int(QFont::Normal));
        // The old text keeps its style and the user's cursor stays behind it.
        QCOMPARE(selection(view, view.characterCount() - 2, view.characterCount() - 1).charFormat().fontWeight(),
                 int(QFont::Bold));
        // The 19 inserted characters move the cursor from 7 to 26. characterCount() is 27 because
        // it includes the final paragraph separator.
        QCOMPARE(typing.position(), view.characterCount() - 1);
    }

    void clearEmptiesEverythingAndPutsCursorsAtZero()
    {
        TextEditorController controller;
        QTextDocument view;
        controller.attachView(&view);
        view.setPlainText(QStringLiteral("half a reply\nsecond line"));
        // Leaves a style at the very start, where text typed after clear() would pick it up if the
        // format outlived the text.
        makeBold(view, 0, 4);
        QTextCursor typing(&view);
        typing.movePosition(QTextCursor::End);

        controller.clear();

        QCOMPARE(controller.plainText(), QStringLiteral("\n"));
        QVERIFY(view.isEmpty());
        QCOMPARE(typing.position(), 0);
        // Typing again starts a fresh, unstyled body.
        typing.insertText(QStringLiteral("new"));
        QCOMPARE(controller.plainText(), QStringLiteral("new\n"));
        QCOMPARE(selection(view, 0, 1).charFormat().fontWeight(), int(QFont::Normal));
        // QTextCursor takes only a non-const document. The cast is used for reading a format here,
        // and the body is not changed through it.
        QCOMPARE(selection(const_cast<QTextDocument &>(controller.document()), 0, 1).charFormat().fontWeight(),
                 int(QFont::Normal));
    }

    // Whatever is done to one view reaches the body and every other view, styles included.
    void viewsAndBodyStayEqual_data()
    {
        // Each row carries its edit as a function, which runs later on the view that the test has
        // already attached.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("plain");
        QTest::newRow("typing") << Edit([](QTextDocument &view) { QTextCursor(&view).insertText(QStringLiteral("hi")); })
                                << QStringLiteral("hi\n");
        QTest::newRow("typing in the middle") << Edit([](QTextDocument &view) {
            view.setPlainText(QStringLiteral("ac"));
            selection(view, 1, 1).insertText(QStringLiteral("b"));
        }) << QStringLiteral("abc\n");
        QTest::newRow("new paragraphs") << Edit([](QTextDocument &view) {
            QTextCursor cursor(&view);
            cursor.insertText(QStringLiteral("one"));
            cursor.insertBlock();
            cursor.insertText(QStringLiteral("two"));
        }) << QStringLiteral("one\ntwo\n");
        QTest::newRow("deleting across paragraphs") << Edit([](QTextDocument &view) {
            view.setPlainText(QStringLiteral("one\ntwo\nthree"));
            // Position 2 is the "e" of "one" and 9 the "h" of "three", so "on" and "hree" end up
            // in one paragraph.
            selection(view, 2, 9).removeSelectedText();
        }) << QStringLiteral("onhree\n");
        QTest::newRow("deleting everything") << Edit([](QTextDocument &view) {
            view.setPlainText(QStringLiteral("one\ntwo"));
            // The final paragraph separator cannot be selected, so the range ends one short of
            // characterCount().
            selection(view, 0, view.characterCount() - 1).removeSelectedText();
        }) << QStringLiteral("\n");
        QTest::newRow("bold on a selection") << Edit([](QTextDocument &view) {
            view.setPlainText(QStringLiteral("plain bold plain"));
            makeBold(view, 6, 10);
        }) << QStringLiteral("plain bold plain\n");
        QTest::newRow("background across paragraphs") << Edit([](QTextDocument &view) {
            view.setPlainText(QStringLiteral("one\ntwo"));
            QTextCharFormat marked;
            marked.setBackground(QColor(0xffeb3b));
            // Runs from the "n" of "one" to the "w" of "two", across the paragraph break at
            // position 3.
            selection(view, 1, 6).mergeCharFormat(marked);
        }) << QStringLiteral("one\ntwo\n");
        QTest::newRow("pasted rich text") << Edit([](QTextDocument &view) {
            view.setPlainText(QStringLiteral("[]"));
            // Goes in between the brackets: "[" joins the first pasted paragraph and "]" the last,
            // with the list item on a line between them.
            selection(view, 1, 1).insertHtml(QStringLiteral("<p><b>x</b></p><ul><li>y</li></ul><p><i>z</i></p>"));
        }) << QStringLiteral("[x\ny\nz]\n");
        QTest::newRow("undo") << Edit([](QTextDocument &view) {
            QTextCursor cursor(&view);
            cursor.insertText(QStringLiteral("kept"));
            // Inserted in front of the earlier text, so it is an undo step of its own and undo()
            // takes back this insertion but not "kept".
            selection(view, 0, 0).insertText(QStringLiteral("dropped "));
            view.undo();
        }) << QStringLiteral("kept\n");
    }

    void viewsAndBodyStayEqual()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, plain);
        TextEditorController controller;
        QTextDocument typedIn;
        QTextDocument other;
        controller.attachView(&typedIn);
        // Attached before the edit and never touched directly, so whatever it shows afterwards
        // came through the controller.
        controller.attachView(&other);

        edit(typedIn);

        QCOMPARE(controller.plainText(), plain);
        QCOMPARE(shown(other), shown(typedIn));
        QCOMPARE(shown(controller.document()), shown(typedIn));
        // A view opened later starts from the same body.
        QTextDocument later;
        controller.attachView(&later);
        QCOMPARE(shown(later), shown(typedIn));
    }

    void aViewThatGoesLeavesTheBodyForTheNext()
    {
        TextEditorController controller;
        // Held by pointer so that the document can be destroyed while the controller lives on.
        auto first = std::make_unique<QTextDocument>();
        controller.attachView(first.get());
        QTextCursor(first.get()).insertText(QStringLiteral("draft"));
        makeBold(*first, 0, 2);
        // Taken now because the document is gone by the time the next view is compared with it.
        const QString styled = shown(*first);
        first.reset();
        // The view was destroyed without detachView(), and the controller must still stop counting
        // it.
        QCOMPARE(controller.attachedViewCount(), 0);
        QCOMPARE(controller.plainText(), QStringLiteral("draft\n"));

        QTextDocument next;
        // Attaching must replace this text with the body, not merge it in or copy it to the body.
        next.setPlainText(QStringLiteral("whatever the view held"));
        controller.attachView(&next);
        QCOMPARE(shown(next), styled);
        // Its start is not an edit to undo.
        QVERIFY(!next.isUndoAvailable());

        // A detached view no longer follows the body.
        controller.detachView(&next);
        controller.clear();
        QCOMPARE(next.toPlainText(), QStringLiteral("draft"));
    }
};

// Supplies main() with the application object. The moc output is included below because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTextEditorController)
#include "TestTextEditorController.moc"
