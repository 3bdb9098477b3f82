/*
 * Drives the body editor with real key and mouse events and checks the text and styles that reach
 * the document shared by the editors. load() starts the services, engine and window and then calls
 * show(), which wraps a QML snippet in a root Item. The helpers find parts of the view by object
 * name, while controller() reads the shared body behind them. cleanup() takes everything down
 * after each test and fails it if the engine or the shell gave a warning. A test that needs a
 * second view on the same body calls show() again, as load() would start a new world.
 */
#include "ShellHarness.h"

#include "domain/email/EmailService.h"
#include "domain/text_editor/TextEditorController.h"
#include "ui/pages/email/components/text_editor/TextEditorState.h"
#include "ui/theme/AppTheme.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Looked up on each call and not kept, because load() builds a new ShellWorld and a reference from
// an earlier test would point into the old one.
TextEditorController &controller()
{
    return service<TextEditorController>();
}

// The style of the body's character at `position` (the shared document, not a view's).
QTextCharFormat bodyFormatAt(int position)
{
    // QTextCursor takes only a non-const document. The cast is for reading: nothing is changed
    // through this cursor.
    QTextCursor cursor(const_cast<QTextDocument *>(&controller().document()));
    // charFormat() describes the character before the cursor, so the cursor goes one past the
    // wanted one: for position 0 it stands at 1.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// The name a screen reader would announce, or an empty string for an item without an accessible
// interface.
QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// A button's state is read from the colour of its "glyph" child, that is, from what the user sees
// and not from the editor's state.
QColor glyphColor(QQuickItem *button)
{
    return findItem(button, QStringLiteral("glyph"))->property("color").value<QColor>();
}

} // namespace

// The body editor: its views on the one shared document, the toolbar's styles, the strip's
// resize rule.
class TestTextEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;
    // The members are declared in the order they are built. They are destroyed in reverse, so even
    // without cleanup() the view goes before its window, engine and services.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_host;
    std::unique_ptr<QObject> m_view;
    // Filled by the engine's warnings signal and read in cleanup(), so a binding error fails a
    // test whose own checks all passed.
    QStringList m_warnings;

    // Shows `body` inside a 600 by 700 Item (id root) in a window of its own, with the program's
    // services started.
    QQuickItem *load(const QByteArray &body, bool composing = false)
    {
        // Null tells the caller's QVERIFY that the window never became active or, from show(),
        // that the snippet did not compile.
        if (!startWorld(composing))
            return nullptr;
        return show(body);
    }

    // Everything a view needs before it is created. It returns false if the window is not active
    // in time, since key events would then not reach the item with focus.
    bool startWorld(bool composing)
    {
        m_shell = std::make_unique<ShellWorld>();
        m_shell->startServices();
        // Set before there is any view, so an editor finds the compose state already decided when
        // it is created.
        service<EmailService>().setIsComposeSelected(composing);
        m_engine = std::make_unique<QQmlEngine>();
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &warning : warnings)
                m_warnings.append(warning.toString());
        });
        m_host = std::make_unique<QQuickWindow>();
        m_host->resize(600, 700);
        m_host->show();
        // Showing a window does not promise it the keyboard, so activation is asked for and then
        // waited for.
        m_host->requestActivate();
        return QTest::qWaitForWindowActive(m_host.get(), kStateTimeoutMs);
    }

    // Shows `body` in place of the view shown so far.
    QQuickItem *show(const QByteArray &body)
    {
        // The old view goes first, so the two are never attached to the shared body at the same
        // time.
        m_view.reset();
        QQmlComponent component(m_engine.get());
        // The snippet is compiled from memory. The URL places it in the module's folder, so type
        // names and relative paths resolve as they do for the module's own files.
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Ostrel\n"
                          "Item {\nid: root\nwidth: 600\nheight: 700\n"
                              + body + "\n}",
                          QUrl(QStringLiteral("qrc:/Ostrel/TextEditorSnippet.qml")));
        // Creation is split in two so that the item already has its parent in the window when its
        // bindings are completed.
        m_view.reset(component.beginCreate(m_engine->rootContext()));
        // The reason goes to the log here, because the caller sees only a null pointer.
        if (!m_view) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        auto *item = qobject_cast<QQuickItem *>(m_view.get());
        item->setParentItem(m_host->contentItem());
        component.completeCreate();
        return item;
    }

    // Null while no view is shown, for instance after m_view.reset().
    QQuickItem *root() const { return qobject_cast<QQuickItem *>(m_view.get()); }

    // The editing area of the editor named `editor` (the first editor when empty).
    QQuickItem *area(const QString &editor = {}) const
    {
        // "textEditor" is the object name an editor has by default. A snippet that sets its own
        // objectName replaces it, and the editor is then found under the new name only.
        QQuickItem *view = editor.isEmpty() ? findItem(root(), QStringLiteral("textEditor")) : findItem(root(), editor);
        return view ? findItem(view, QStringLiteral("editorArea")) : nullptr;
    }

    // The text of one view's own document, to be compared with the controller's shared body. It
    // lacks the final line break that plainText() ends with.
    static QString shownText(QQuickItem *area)
    {
        return area->property("textDocument").value<QQuickTextDocument *>()->textDocument()->toPlainText();
    }

    static TextEditorState *stateOf(QQuickItem *editor)
    {
        return editor->property("editorState").value<TextEditorState *>();
    }

    // Keys as the window system delivers them, to whatever has the keyboard.
    void typeText(const QString &text)
    {
        // One key press per character. toLatin1() limits this to Latin-1 text; line breaks are
        // sent by the tests as Key_Return.
        for (const QChar character : text)
            QTest::keyClick(m_host.get(), character.toLatin1());
    }

    // Gives the area the keyboard first. Later typeText() calls rely on the focus still being
    // there, which is itself part of what some tests check.
    void typeInto(QQuickItem *editingArea, const QString &text)
    {
        editingArea->forceActiveFocus();
        typeText(text);
    }

private Q_SLOTS:
    // Qt Test runs this after every test function and every data row, failed ones included. For
    // dragRule, which loads nothing, the pointers are simply null.
    void cleanup()
    {
        // View, window, engine and then the shell: each is released before what it depends on.
        m_view.reset();
        m_host.reset();
        m_engine.reset();
        // endShell adds the shell's own warnings to the engine's. They are copied out and the
        // member is cleared before the check, so a failure is not counted again against the next
        // test.
        const QStringList warnings = m_warnings + endShell(m_shell);
        m_warnings.clear();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    void typingIsTheBody()
    {
        QVERIFY(load("TextEditor { anchors.fill: parent }"));
        // An empty body still reads as one line break, so each expected plainText() in this class
        // ends with "\n".
        QCOMPARE(controller().plainText(), QStringLiteral("\n"));
        typeInto(area(), QStringLiteral("Hello"));
        QTest::keyClick(m_host.get(), Qt::Key_Return);
        typeText(QStringLiteral("world"));
        QCOMPARE(controller().plainText(), QStringLiteral("Hello\nworld\n"));
        QTest::keyClick(m_host.get(), Qt::Key_Backspace);
        // Backspace removes the "d" in front of the cursor and leaves the closing line break
        // alone.
        QCOMPARE(controller().plainText(), QStringLiteral("Hello\nworl\n"));
    }

    // The read-out, the insert and the clear act on the text on screen at once.
    void bodyOperationsReachTheView()
    {
        QVERIFY(load("TextEditor { anchors.fill: parent }"));
        QQuickItem *editingArea = area();
        typeInto(editingArea, QStringLiteral("my words"));
        // Nothing is selected, so this turns bold on for what follows: "my words" stays plain and
        // " bold" is typed bold.
        QTest::keyClick(m_host.get(), Qt::Key_B, Qt::ControlModifier);
        typeText(QStringLiteral(" bold"));

        controller().insertPlainTextAtStart(QStringLiteral("---- Forwarded\n"));
        QCOMPARE(shownText(editingArea), QStringLiteral("---- Forwarded\nmy words bold"));
        QCOMPARE(controller().plainText(), QStringLiteral("---- Forwarded\nmy words bold\n"));
        // Position 0 is now the first dash of the inserted text, which must come in unstyled.
        QCOMPARE(bodyFormatAt(0).fontWeight(), int(QFont::Normal));

        controller().clear();
        QCOMPARE(shownText(editingArea), QString());
        // The cursor stood at the end of the old text and has to go back to 0 with it.
        QCOMPARE(editingArea->property("cursorPosition").toInt(), 0);
        // A fresh body: no style left over from the last one, nor a button showing one.
        QTRY_VERIFY(!stateOf(findItem(root(), QStringLiteral("textEditor")))->isBold());
        // Typed without focusing the area again, so this also shows that clear() left the keyboard
        // in the text. Bold was the last style in use and must not come back.
        typeText(QStringLiteral("new"));
        QCOMPARE(controller().plainText(), QStringLiteral("new\n"));
        QCOMPARE(bodyFormatAt(0).fontWeight(), int(QFont::Normal));
    }

    // Each style is tested by its button and by its shortcut. A shortcut of 0 stands for a click
    // on the button.
    void stylesToggleOnTheSelectionAndStayInside_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("shortcut");
        QTest::addColumn<int>("property");

        QTest::newRow("bold, button") << QStringLiteral("boldButton") << 0 << int(QTextFormat::FontWeight);
        QTest::newRow("bold, Ctrl+B") << QStringLiteral("boldButton") << int(Qt::Key_B) << int(QTextFormat::FontWeight);
        QTest::newRow("italic, button") << QStringLiteral("italicButton") << 0 << int(QTextFormat::FontItalic);
        QTest::newRow("italic, Ctrl+I") << QStringLiteral("italicButton") << int(Qt::Key_I) << int(QTextFormat::FontItalic);
        QTest::newRow("underline, button") << QStringLiteral("underlineButton") << 0 << int(QTextFormat::FontUnderline);
        QTest::newRow("underline, Ctrl+U")
            << QStringLiteral("underlineButton") << int(Qt::Key_U) << int(QTextFormat::FontUnderline);
    }

    void stylesToggleOnTheSelectionAndStayInside()
    {
        QFETCH(QString, button);
        QFETCH(int, shortcut);
        QFETCH(int, property);
        QVERIFY(load("TextEditor { anchors.fill: parent }"));
        QQuickItem *editingArea = area();
        QQuickItem *styleButton = findItem(root(), button);
        typeInto(editingArea, QStringLiteral("plain styled plain"));
        // Reads the one style under test. Bold counts as any weight above Normal, and the default
        // branch is underline, the only other property in the rows.
        const auto styled = [property](int position) {
            const QTextCharFormat format = bodyFormatAt(position);
            switch (property) {
            case QTextFormat::FontWeight:
                return format.fontWeight() > QFont::Normal;
            case QTextFormat::FontItalic:
                return format.fontItalic();
            default:
                return format.fontUnderline();
            }
        };
        const auto press = [&] {
            if (shortcut)
                QTest::keyClick(m_host.get(), Qt::Key(shortcut), Qt::ControlModifier);
            else
                clickItem(styleButton);
        };
        // The starting point: unstyled text shows the button in the theme's plain icon colour.
        QCOMPARE(glyphColor(styleButton), QColor::fromRgba(AppTheme::dark.iconColor));

        // "plain " takes positions 0 to 5, so 6 to 12 selects exactly "styled", with its last
        // letter at 11. The call goes by name because the text item's C++ class is not public.
        QMetaObject::invokeMethod(editingArea, "select", Q_ARG(int, 6), Q_ARG(int, 12));
        press();
        // Both ends of the word and the spaces on either side, 5 and 12, show that the style
        // covers the selection and nothing more.
        QVERIFY(styled(6));
        QVERIFY(styled(11));
        QVERIFY(!styled(5));
        QVERIFY(!styled(12));
        QCOMPARE(glyphColor(styleButton), QColor(0xE9, 0x1E, 0x63));
        // The keyboard stayed in the text with its selection.
        QVERIFY(editingArea->hasActiveFocus());
        QCOMPARE(editingArea->property("selectedText").toString(), QStringLiteral("styled"));
        // Styling changes formats only; the text must read the same before and after.
        QCOMPARE(controller().plainText(), QStringLiteral("plain styled plain\n"));

        // The cursor in plain text shows the button plain again, inside the style pink.
        QMetaObject::invokeMethod(editingArea, "deselect");
        // Position 2 lies inside the first "plain", position 9 in the middle of "styled". Moving
        // the cursor alone has to update the button.
        editingArea->setProperty("cursorPosition", 2);
        QCOMPARE(glyphColor(styleButton), QColor::fromRgba(AppTheme::dark.iconColor));
        editingArea->setProperty("cursorPosition", 9);
        QCOMPARE(glyphColor(styleButton), QColor(0xE9, 0x1E, 0x63));

        // Again on a selection that is styled throughout: the style goes.
        QMetaObject::invokeMethod(editingArea, "select", Q_ARG(int, 6), Q_ARG(int, 12));
        // The same action a second time. It takes the style off because all of the selection has
        // it.
        press();
        QVERIFY(!styled(6));
        QVERIFY(!styled(11));
        QCOMPARE(controller().plainText(), QStringLiteral("plain styled plain\n"));
    }

    // With nothing selected a style applies to what is typed next.
    void aStyleAtTheCursorAppliesToWhatIsTypedNext()
    {
        // Typed as "a", bold on, "bc", bold off, "d": of "abcd" only positions 1 and 2 may end up
        // bold.
        QVERIFY(load("TextEditor { anchors.fill: parent }"));
        typeInto(area(), QStringLiteral("a"));
        QTest::keyClick(m_host.get(), Qt::Key_B, Qt::ControlModifier);
        // The button answers at once, before a character in the new style exists.
        QCOMPARE(glyphColor(findItem(root(), QStringLiteral("boldButton"))), QColor(0xE9, 0x1E, 0x63));
        typeText(QStringLiteral("bc"));
        QTest::keyClick(m_host.get(), Qt::Key_B, Qt::ControlModifier);
        typeText(QStringLiteral("d"));
        QCOMPARE(controller().plainText(), QStringLiteral("abcd\n"));
        // Polled, so that a style which reaches the shared body a little later than its character
        // still passes.
        QTRY_VERIFY(bodyFormatAt(1).fontWeight() > QFont::Normal);
        QTRY_VERIFY(bodyFormatAt(2).fontWeight() > QFont::Normal);
        QVERIFY(bodyFormatAt(0).fontWeight() <= QFont::Normal);
        QTRY_VERIFY(bodyFormatAt(3).fontWeight() <= QFont::Normal);
    }

    void backgroundColourAndClearFormatting()
    {
        QVERIFY(load("TextEditor { anchors.fill: parent }"));
        QQuickItem *editingArea = area();
        typeInto(editingArea, QStringLiteral("mark this"));
        QMetaObject::invokeMethod(editingArea, "select", Q_ARG(int, 0), Q_ARG(int, 4));
        clickItem(findItem(root(), QStringLiteral("backgroundColorButton")));
        QQuickItem *yellow = nullptr;
        // Searched from the window's content item and not from root(), so the swatch is found even
        // when it is shown outside the loaded view.
        QTRY_VERIFY((yellow = visibleItem(m_host->contentItem(), QStringLiteral("swatchYellow"))));
        // Waits until the swatch is fully opaque, so the click does not land while it is still
        // fading in.
        QTRY_VERIFY(yellow->isVisible() && yellow->opacity() == 1.0);
        clickItem(yellow);
        // "mark" fills positions 0 to 3 and takes the colour; the space at 4 must have no brush at
        // all.
        QCOMPARE(bodyFormatAt(0).background().color(), QColor(0xFF, 0xEB, 0x3B));
        QVERIFY(bodyFormatAt(4).background().style() == Qt::NoBrush);
        // Choosing a colour takes the user out of the text, so the focus has to come back by
        // itself.
        QTRY_VERIFY(editingArea->hasActiveFocus());

        // All nine characters. After Ctrl+I, position 0 has both background and italic and
        // position 5, the "t", italic only; clearing must remove either mix.
        QMetaObject::invokeMethod(editingArea, "select", Q_ARG(int, 0), Q_ARG(int, 9));
        QTest::keyClick(m_host.get(), Qt::Key_I, Qt::ControlModifier);
        clickItem(findItem(root(), QStringLiteral("clearFormattingButton")));
        for (int position : {0, 5}) {
            QVERIFY(bodyFormatAt(position).background().style() == Qt::NoBrush);
            QVERIFY(!bodyFormatAt(position).fontItalic());
        }
        QCOMPARE(controller().plainText(), QStringLiteral("mark this\n"));
    }

    void toolbarHasExactlyTheFiveButtons()
    {
        QVERIFY(load("TextEditor { anchors.fill: parent }"));
        QQuickItem *toolbar = findItem(root(), QStringLiteral("editorToolbar"));
        const QList<std::tuple<QString, QChar, QString>> expected = {
            {QStringLiteral("boldButton"), QChar(0xEB25), QStringLiteral("Bold")},
            {QStringLiteral("italicButton"), QChar(0xEB26), QStringLiteral("Italic")},
            {QStringLiteral("underlineButton"), QChar(0xEB27), QStringLiteral("Underline")},
            {QStringLiteral("backgroundColorButton"), QChar(0xE8DD), QStringLiteral("Background Color")},
            {QStringLiteral("clearFormattingButton"), QChar(0xE937), QStringLiteral("Clear formatting")},
        };
        // The direct children in their order. Anything else placed in the toolbar, even a spacer
        // item, would change the count and fail the test.
        const QList<QQuickItem *> buttons = toolbar->childItems();
        // Checked before the loop, which uses the same index for both lists.
        QCOMPARE(buttons.size(), expected.size());
        for (int i = 0; i < buttons.size(); ++i) {
            const auto &[name, glyph, tooltip] = expected.at(i);
            QCOMPARE(buttons.at(i)->objectName(), name);
            QQuickItem *glyphText = findItem(buttons.at(i), QStringLiteral("glyph"));
            QCOMPARE(glyphText->property("text").toString(), QString(glyph));
            // The glyphs are private-use code points, which mean nothing in an ordinary font, so
            // the icon font's name matters as much as the character.
            QCOMPARE(glyphText->property("font").value<QFont>().family(), QStringLiteral("OstrelIcons"));
            QCOMPARE(accessibleName(buttons.at(i)), tooltip);
        }
        // From the text, Shift+Tab walks the buttons back and Space works them.
        QQuickItem *editingArea = area();
        typeInto(editingArea, QStringLiteral("word"));
        // Something has to be selected for the Space press below to have a visible effect.
        QMetaObject::invokeMethod(editingArea, "selectAll");
        // Going back from the text reaches the last button first: four presses visit indexes 4, 3,
        // 2 and 1, ending on italic.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(m_host.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(m_host->activeFocusItem(), buttons.at(1));
        QTest::keyClick(m_host.get(), Qt::Key_Space);
        QVERIFY(bodyFormatAt(0).fontItalic());
        // Tab goes the other way, from italic at index 1 to underline at index 2.
        QTest::keyClick(m_host.get(), Qt::Key_Tab);
        QCOMPARE(m_host->activeFocusItem(), buttons.at(2));
    }

    void everyViewShowsTheOneBody()
    {
        // The editors get names of their own to be told apart. The second sits in a Loader so that
        // it can be removed later while the first stays.
        QVERIFY(load("Column { anchors.fill: parent\n"
                     "TextEditor { objectName: \"first\"; width: 600; height: 300 }\n"
                     "Loader { objectName: \"secondLoader\"; width: 600; height: 300\n"
                     "  sourceComponent: TextEditor { objectName: \"second\" } } }"));
        QQuickItem *first = area(QStringLiteral("first"));
        QQuickItem *second = area(QStringLiteral("second"));
        typeInto(first, QStringLiteral("from the first"));
        QCOMPARE(shownText(second), QStringLiteral("from the first"));
        QMetaObject::invokeMethod(first, "select", Q_ARG(int, 0), Q_ARG(int, 4));
        QTest::keyClick(m_host.get(), Qt::Key_B, Qt::ControlModifier);
        second->setProperty("cursorPosition", 2);
        // The bold was set through the first editor. The second finds it under its own cursor, so
        // the style lives in the body and not in a view.
        QVERIFY(stateOf(findItem(root(), QStringLiteral("second")))->isBold());

        second->forceActiveFocus();
        // Puts the cursor at the end of the text, so that what is typed is appended.
        second->setProperty("cursorPosition", second->property("length").toInt());
        typeText(QStringLiteral(", and the second"));
        QCOMPARE(shownText(first), QStringLiteral("from the first, and the second"));
        QCOMPARE(controller().plainText(), QStringLiteral("from the first, and the second\n"));

        // A view that goes takes nothing with it; the next one shows the body, styles and all.
        findItem(root(), QStringLiteral("secondLoader"))->setProperty("active", false);
        // Polled, as a Loader may delete its item only after control returns to the event loop.
        // One of the two views is left.
        QTRY_COMPARE(controller().attachedViewCount(), 1);
        QCOMPARE(controller().plainText(), QStringLiteral("from the first, and the second\n"));
        m_view.reset();
        QTRY_COMPARE(controller().attachedViewCount(), 0);
        // With no view attached at all the controller still holds the text.
        QCOMPARE(controller().plainText(), QStringLiteral("from the first, and the second\n"));

        // show() and not load(): a new world would bring a new controller, and there would be no
        // body left to show.
        QVERIFY(show("TextEditor { anchors.fill: parent }"));
        QCOMPARE(shownText(area()), QStringLiteral("from the first, and the second"));
        QTextCursor firstChar(area()->property("textDocument").value<QQuickTextDocument *>()->textDocument());
        // As in bodyFormatAt, position 1 gives the style of the first character, this time in the
        // new view's own document.
        firstChar.setPosition(1);
        QVERIFY(firstChar.charFormat().fontWeight() > QFont::Normal);
    }

    // The new height is the old one minus dy, as upward movement is negative: 200 - (-50) = 250.
    // It is then held between 100 and half the screen: 200 - 150 = 50 becomes 100, and 200 + 400 =
    // 600 becomes 500.
    void dragRule_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("screenHeight");
        QTest::addColumn<double>("expected");
        QTest::newRow("up makes it taller") << 200.0 << -50.0 << 1000.0 << 250.0;
        QTest::newRow("down makes it lower") << 200.0 << 30.0 << 1000.0 << 170.0;
        QTest::newRow("never below 100") << 200.0 << 150.0 << 1000.0 << 100.0;
        QTest::newRow("never above half the screen") << 200.0 << -400.0 << 1000.0 << 500.0;
        // Half of 150 is 75, less than the lower bound of 100. The two limits conflict, and the
        // screen's half is applied last.
        QTest::newRow("a small screen's half wins over 100") << 200.0 << 150.0 << 150.0 << 75.0;
    }

    void dragRule()
    {
        QFETCH(double, height);
        QFETCH(double, dy);
        QFETCH(double, screenHeight);
        QFETCH(double, expected);
        // The rule is a static function, so it is checked without services, window or view.
        QCOMPARE(TextEditorState::draggedHeight(height, dy, screenHeight), expected);
    }

    void separatorStripResizesOutsideTheComposeForm_data()
    {
        QTest::addColumn<bool>("composing");
        QTest::newRow("reply area") << false;
        QTest::newRow("compose form") << true;
    }

    void separatorStripResizesOutsideTheComposeForm()
    {
        QFETCH(bool, composing);
        // Anchored at the bottom with its height bound to implicitHeight, the editor grows
        // upwards, which is how a drag on its top strip is meant to feel.
        QVERIFY(load("TextEditor { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; "
                     "height: implicitHeight }",
                     composing));
        QQuickItem *editor = findItem(root(), QStringLiteral("textEditor"));
        TextEditorState *state = stateOf(editor);
        QQuickItem *strip = findItem(editor, QStringLiteral("editorSeparator"));
        QCOMPARE(strip->height(), 15.0);
        // The starting height depends on the compose state that load() set before the editor was
        // created.
        QCOMPARE(state->editorHeight(), composing ? 245.0 : 200.0);
        QCOMPARE(editor->height(), state->editorHeight());

        // A point 5 down in the 15 high strip, in window coordinates, which is what the mouse
        // events take.
        const QPoint inStrip = strip->mapToScene(QPointF(100, 5)).toPoint();
        QTest::mouseMove(m_host.get(), inStrip);
        // In the compose form the pointer over the strip is not taken as a resize hover, and the
        // cursor keeps its arrow.
        QTRY_COMPARE(state->isResizeHovered(), !composing);
        QQuickItem *resizeArea = findItem(editor, QStringLiteral("resizeArea"));
        QCOMPARE(resizeArea->cursor().shape(), composing ? Qt::ArrowCursor : Qt::SizeVerCursor);

        // Dragged up by 60: taller by 60 (the compose form's strip does not resize).
        const double before = state->editorHeight();
        QTest::mousePress(m_host.get(), Qt::LeftButton, Qt::NoModifier, inStrip);
        // Six moves of 10 each, measured from the starting point in the window and not from the
        // strip, which itself moves up as the editor grows.
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(m_host.get(), inStrip - QPoint(0, 10 * step));
        QTest::mouseRelease(m_host.get(), Qt::LeftButton, Qt::NoModifier, inStrip - QPoint(0, 60));
        // In the reply area 200 becomes 260; in the compose form the height stays at 245.
        QCOMPARE(state->editorHeight(), composing ? before : before + 60);
        QCOMPARE(editor->height(), state->editorHeight());
    }
};

// Entry point for this class, like the ones in the other test files.
int runTextEditorTests(int argc, char **argv)
{
    return runTests<TestTextEditor>(argc, argv);
}

#include "TestTextEditor.moc"
