/*
 * Drives the shared QML controls, the navigation rail, the bottom bar and the folder tabs with
 * synthetic mouse and key events, then checks their state through named properties. A test gets
 * its subject in one of two ways: load() wraps a QML snippet in a window of its own, or startApp()
 * brings up the whole program on a stored session. Snippet actions report back by appending
 * letters to the root's log text, so one string shows which actions ran, how often and in what
 * order. Both ways fill m_shell, and cleanup() takes everything down after each test or data row
 * and fails it if QML warnings were raised.
 */
#include "ShellHarness.h"

#include "domain/email/EmailService.h"
#include "domain/user/services/UserService.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/window/RecordingWindowManager.h"
#include "ui/AppState.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/shared/TintedSvgItem.h"

#include <QAccessible>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace {

// Asks Qt's accessibility layer, not the QML property, so a test sees the name a screen reader
// would get. An item without an accessible interface gives an empty string, which makes a
// comparison with a real name fail instead of crashing.
QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Reads the colour by property name, so one helper serves texts, rectangles and tinted drawings
// alike. An item without such a property gives an invalid QColor, which equals no theme colour.
QColor colorOf(QQuickItem *item)
{
    return item->property("color").value<QColor>();
}

// Takes a pointer to member, so a test names a theme role, as in dark(&AppTheme::iconColor), and
// follows the theme if its value changes. fromRgba keeps the alpha byte, which the QColor
// constructor taking a QRgb would drop.
QColor dark(quint32 AppTheme::*role)
{
    return QColor::fromRgba(AppTheme::dark.*role);
}

// Gives the point in scene coordinates, which is what the mouse events sent to a window expect. An
// item of 40 by 20 placed at (100, 100) in the scene gives (120, 110).
QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The focus ring drawn inside `item`, if it is shown.
bool focusRingShown(QQuickItem *item)
{
    // The search goes through all levels of QObject children, so a ring nested in a control's
    // background is found as well.
    const QList<QQuickItem *> children = item->findChildren<QQuickItem *>();
    // A type written in QML gets a generated class name, its own name plus a suffix, so only the
    // start can be compared. isVisible() takes the parents into account, so a ring under a hidden
    // parent does not count.
    return std::any_of(children.cbegin(), children.cend(), [](QQuickItem *child) {
        return QByteArray(child->metaObject()->className()).startsWith("FocusRing") && child->isVisible();
    });
}

} // namespace

// The shared controls alone, each in a small view, and the navigation bars inside the program.
class TestControls : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;
    // The engine, window and view are set by load() alone and stay null in the tests that use
    // startApp(). They are declared in the order they depend on each other, so the destructor,
    // like cleanup(), releases the view before the window, the engine and the shell.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_host;
    // Owns the root of the loaded snippet. The window's content item is only its visual parent and
    // does not delete it.
    std::unique_ptr<QObject> m_view;
    // Gathers the engine's warnings for the current test or row until cleanup() reports and
    // empties it.
    QStringList m_warnings;

    // Shows `body` inside a 500 by 400 Item (id root, with a `log` text for actions to write to),
    // with the module's views and the Controls they are built on.
    QQuickItem *load(const QByteArray &body)
    {
        // The services are started before any QML exists, as a control may use them while it is
        // being created; the compose button, for one, changes the EmailService.
        m_shell = std::make_unique<ShellWorld>();
        m_shell->startServices();
        m_engine = std::make_unique<QQmlEngine>();
        // Connected before the snippet is compiled, so warnings raised while it loads are caught
        // too. They do not stop the test at once; cleanup() fails it at the end.
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &warning : warnings)
                m_warnings.append(warning.toString());
        });
        // A plain QQuickWindow of the same size as the snippet's root, so scene positions in a
        // test are window positions.
        m_host = std::make_unique<QQuickWindow>();
        m_host->resize(500, 400);
        m_host->show();
        m_host->requestActivate();
        // Focus and key handling need an active window: without it no item has active focus and
        // the keyboard tests would fail for the wrong reason. Returning null fails the caller's
        // QVERIFY(load(...)).
        if (!QTest::qWaitForWindowActive(m_host.get(), kStateTimeoutMs))
            return nullptr;
        QQmlComponent component(m_engine.get());
        // The body is pasted between the root's braces, so it may hold property declarations as
        // well as child objects. It can reach the log as root.log. Inner quotes and line breaks
        // must already be valid QML.
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Ostrel\n"
                          "Item {\nid: root\nproperty string log\nwidth: 500\nheight: 400\n"
                              + body + "\n}",
                          // Beside the module's views, which it uses by name.
                          QUrl(QStringLiteral("qrc:/Ostrel/ControlsSnippet.qml")));
        // Created inside the window, as views are, so that a field may take the focus as it starts.
        m_view.reset(component.beginCreate(m_engine->rootContext()));
        // A snippet that does not compile gives no object. The error text is printed here because
        // the caller sees nothing but a null pointer.
        if (!m_view) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        auto *item = qobject_cast<QQuickItem *>(m_view.get());
        // The parent must be set between beginCreate() and completeCreate(). Completion handlers
        // then run with the item already in an active window, which the autofocus check in
        // floatingLabelAndBorder() relies on.
        item->setParentItem(m_host->contentItem());
        component.completeCreate();
        return item;
    }

    // Finds an item of the loaded snippet by the objectName given in its QML. It works on m_view,
    // so load() has to succeed first, and the pointer is good until cleanup().
    QQuickItem *control(const char *name) const
    {
        return findItem(qobject_cast<QQuickItem *>(m_view.get()), QString::fromLatin1(name));
    }

    // What the snippet's actions have written so far. It dereferences m_view without a check, so
    // it may be called only after a successful load(), not in the tests that use startApp().
    QString log() const { return m_view->property("log").toString(); }

    // The whole program on a stored session, at that size.
    QQuickWindow *startApp(QSize size)
    {
        // The token makes the program start signed in, so the tests begin on the mailbox and not
        // on the login page. m_host and m_view stay empty here; input goes to the shell's own
        // window.
        m_shell = std::make_unique<ShellWorld>(signedInToken());
        return m_shell->start(size);
    }

    // Asks for the current page on each call, so the answer follows navigation. After a route
    // change, look an item up again and do not go on using a pointer into the page that was left.
    QQuickItem *onPage(const QString &objectName) const { return findItem(m_shell->currentPage(), objectName); }

private Q_SLOTS:
    // Qt Test calls this after each test function and after each data row, also when the row
    // failed, so every row starts from nothing.
    void cleanup()
    {
        // QML objects must be gone before the engine that made them, so the view goes first, then
        // the window that showed it, then the engine. The shell with its services is ended last,
        // as the controls may use them up to their destruction.
        m_view.reset();
        m_host.reset();
        m_engine.reset();
        const QStringList warnings = m_warnings + endShell(m_shell);
        // Emptied before the check, because a failing QVERIFY2 returns at once and the old
        // warnings would then fail the next row as well.
        m_warnings.clear();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // A button is enabled when it has a pressAction and is not loading. The rows cover both
    // outcomes for the filled and outlined kinds; the sign-in kind is tried with an action only.
    void buttonRunsItsActionOrIsDisabled_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("filled without action")
            << QByteArray("OstrelButton { objectName: \"control\"; text: \"Sign In\" }") << false;
        QTest::newRow("filled with action")
            << QByteArray("OstrelButton { objectName: \"control\"; text: \"Sign In\"; pressAction: () => root.log += \"p\" }")
            << true;
        QTest::newRow("filled with glyph and action")
            << QByteArray("OstrelButton { objectName: \"control\"; text: \"Add\"; glyph: \"\\uE924\"; isFullWidth: true; "
                          "width: 300; pressAction: () => root.log += \"p\" }")
            << true;
        QTest::newRow("outlined without action")
            << QByteArray("OstrelOutlinedButton { objectName: \"control\"; text: \"Import\" }") << false;
        QTest::newRow("outlined with action")
            << QByteArray("OstrelOutlinedButton { objectName: \"control\"; text: \"Import\"; pressAction: () => root.log += \"p\" }")
            << true;
        QTest::newRow("sign-in with action")
            << QByteArray("SocialMediaLoginButton { objectName: \"control\"; text: \"Sign in with Gmail\"; "
                          "pressAction: () => root.log += \"p\" }")
            << true;
        // The action is set here, so what disables the button is the loading state alone.
        QTest::newRow("outlined while loading")
            << QByteArray("OstrelOutlinedButton { objectName: \"control\"; text: \"Import\"; isLoading: true; "
                          "pressAction: () => root.log += \"p\" }")
            << false;
    }

    // Activates the button three ways, by click, Space and Return, and reads the result from the
    // log: "ppp" if each one ran the action exactly once, empty if the button is disabled.
    void buttonRunsItsActionOrIsDisabled()
    {
        QFETCH(QByteArray, qml);
        QFETCH(bool, enabled);
        QVERIFY(load(qml));
        QQuickItem *item = control("control");
        QVERIFY(item);
        // The outlined button's pressable part is inside its hover area.
        auto *button = item->property("button").value<QQuickItem *>();
        if (!button)
            button = item;
        // isEnabled() on the inner button also reflects a disabled parent, so it does not matter
        // which level switches the control off.
        QCOMPARE(button->isEnabled(), enabled);

        // The click goes to the outer item, as a user would aim it, while the focus for the keys
        // goes to the pressable part.
        clickItem(item);
        button->forceActiveFocus();
        QTest::keyClick(m_host.get(), Qt::Key_Space);
        QTest::keyClick(m_host.get(), Qt::Key_Return);
        QCOMPARE(log(), enabled ? QStringLiteral("ppp") : QString());
    }

    // Puts two buttons of equal width side by side in the same column, so the only difference
    // between their texts comes from isFullWidth.
    void fullWidthTextSpansTheButton()
    {
        QVERIFY(load("Column { width: 300\n"
                     "OstrelButton { objectName: \"wide\"; width: 300; text: \"Sign In\"; isFullWidth: true; pressAction: () => {} }\n"
                     "OstrelButton { objectName: \"narrow\"; width: 300; text: \"Sign In\"; pressAction: () => {} } }"));
        QQuickItem *wideText = findItem(control("wide"), QStringLiteral("buttonText"));
        QQuickItem *narrowText = findItem(control("narrow"), QStringLiteral("buttonText"));
        // Compared with availableWidth and not with 300, since a control's padding is taken off
        // the room its content has.
        QCOMPARE(wideText->width(), control("wide")->property("availableWidth").toReal());
        QVERIFY(narrowText->width() < wideText->width());
        // Centred either way.
        QCOMPARE(centreOf(narrowText).x(), centreOf(control("narrow")).x());
    }

    // The column's order is the Tab order. Each of the first five stops logs its own letter, so a
    // skipped, doubled or swapped stop shows up at the first wrong letter.
    void everyControlIsReachedByTabAndWorkedByKeys()
    {
        QVERIFY(load("Column {\n"
                     "OstrelButton { text: \"a\"; pressAction: () => root.log += \"a\" }\n"
                     "OstrelOutlinedButton { text: \"b\"; pressAction: () => root.log += \"b\" }\n"
                     "OstrelIconButtonWidget { glyph: \"\\uE9DF\"; Accessible.name: \"Log out\"; onClicked: root.log += \"c\" }\n"
                     "OstrelComposeButton { pressAction: () => root.log += \"d\" }\n"
                     "SocialMediaLoginButton { text: \"Sign in with Gmail\"; pressAction: () => root.log += \"e\" }\n"
                     "OstrelInput { objectName: \"password\"; labelText: \"Password\"; isPassword: true; onEdited: root.log += \"f\" }\n"
                     "}"));
        QQuickWindow *window = m_host.get();
        // One key per button, in Tab order, mixing Space, Return and keypad Enter, so that all
        // three are used in one pass through the different kinds.
        const QList<Qt::Key> presses = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Return};
        QString expected;
        for (int i = 0; i < presses.size(); ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focused = window->activeFocusItem();
            QVERIFY(focused);
            // The ring is checked before the key is pressed, since the stop was reached by Tab and
            // must show where the focus is. The message names the stop, as a failure inside the
            // loop would not tell.
            QVERIFY2(focusRingShown(focused), qPrintable(QStringLiteral("no focus ring on stop %1").arg(i)));
            QTest::keyClick(window, presses.at(i));
            // Builds the expected log one letter at a time: "a" after the first stop, "ab" after
            // the second, "abcde" after the fifth.
            expected += QChar(u'a' + i);
            QCOMPARE(log(), expected);
        }
        // The field takes typing; the eye after it answers Return.
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("inputField"));
        QTest::keyClick(window, 'x');
        // One typed character gives one edited signal, so the log is now "abcdef".
        QCOMPARE(log(), expected + u'f');
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("passwordEye"));
        QVERIFY(focusRingShown(window->activeFocusItem()));
        QTest::keyClick(window, Qt::Key_Return);
        // The password starts obscured, so one Return on the eye must have turned that off.
        QVERIFY(!control("password")->property("isObscured").toBool());
    }

    // Keys reach the window as a window system delivers them, so the test goes where real input
    // goes: to the focused control, whatever handlers sit on it or around it.
    void returnAndEnterPressAButtonAsSpaceDoes_data()
    {
        QTest::addColumn<QByteArray>("qml");
        // Key and modifiers travel through the table as plain ints and are turned back into Qt's
        // types when the events are sent.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");

        // Each snippet names its button "control" and logs "p" on a click, so the test body is the
        // same for all kinds, composed or plain.
        const QList<std::pair<const char *, QByteArray>> buttons = {
            {"filled", "OstrelButton { objectName: \"control\"; text: \"Sign In\"; pressAction: () => root.log += \"p\" }"},
            {"outlined", "OstrelOutlinedButton { objectName: \"control\"; text: \"Import\"; pressAction: () => root.log += \"p\" }"},
            {"icon", "OstrelIconButtonWidget { objectName: \"control\"; glyph: \"\\uE8C6\"; Accessible.name: \"Close\"; "
                     "onClicked: root.log += \"p\" }"},
            {"compose", "OstrelComposeButton { objectName: \"control\"; pressAction: () => root.log += \"p\" }"},
            {"sign-in", "SocialMediaLoginButton { objectName: \"control\"; text: \"Sign in with Gmail\"; "
                        "pressAction: () => root.log += \"p\" }"},
            // A view's own button with no key handling of its own (the login screen's "Sign Up").
            {"plain", "AbstractButton { objectName: \"control\"; text: \"Sign Up\"; onClicked: root.log += \"p\" }"},
            // A tab is checked as well: the bar has moved to it by the time it is clicked.
            {"tab", "TabBar { TabButton { text: \"Inbox\" }\n"
                    "TabButton { objectName: \"control\"; text: \"Sent\"; "
                    "onClicked: root.log += \"p\" + TabBar.tabBar.currentIndex } }"},
        };
        // Enter on the keypad arrives with the keypad modifier set, so that modifier must not
        // count as the kind that turns Return into a shortcut.
        const QList<std::tuple<const char *, Qt::Key, Qt::KeyboardModifiers>> keys = {
            {"Space", Qt::Key_Space, Qt::NoModifier},
            {"Return", Qt::Key_Return, Qt::NoModifier},
            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
        };
        // Crosses seven kinds of button with three keys, which gives 21 rows; the two special
        // cases below bring the table to 23.
        for (const auto &[kind, qml] : buttons) {
            for (const auto &[keyName, key, modifiers] : keys) {
                // The tab logs the bar's current index after its "p". It is the second tab, so
                // "p1" shows that the bar had already moved when the click was reported; "p0"
                // would mean the click came first.
                QTest::addRow("%s, %s", kind, keyName)
                    << qml << int(key) << int(modifiers)
                    << (qstrcmp(kind, "tab") == 0 ? QStringLiteral("p1") : QStringLiteral("p"));
            }
        }
        // Return with a modifier is a shortcut's; a field keeps its own Return.
        QTest::newRow("Ctrl+Return on a button: nothing") << buttons.constFirst().second << int(Qt::Key_Return)
                                                          << int(Qt::ControlModifier) << QString();
        // Guards against button key handling that swallows Return everywhere: the field must still
        // report its text as accepted.
        QTest::newRow("Return in a field: the field's")
            << QByteArray("TextField { objectName: \"control\"; onAccepted: root.log += \"a\" }") << int(Qt::Key_Return)
            << int(Qt::NoModifier) << QStringLiteral("a");
    }

    // Sends press and release apart, so that the state between them can be checked. An empty
    // expected log means that the key must not press the button at all.
    void returnAndEnterPressAButtonAsSpaceDoes()
    {
        QFETCH(QByteArray, qml);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        QVERIFY(load(qml));
        QQuickItem *item = control("control");
        QVERIFY(item);
        // The outlined button's pressable part is inside its hover area.
        auto *focused = item->property("button").value<QQuickItem *>();
        if (!focused)
            focused = item;
        // The Tab reason makes this count as keyboard focus, as it would for a user who tabs to
        // the control.
        focused->forceActiveFocus(Qt::TabFocusReason);
        // Makes sure the keys below have the intended target, as an item inside a focus scope may
        // hand the focus on.
        QCOMPARE(m_host->activeFocusItem(), focused);
        // The class check also holds for QML types built on AbstractButton. A text field is no
        // such type: it has no pressed state and accepts on the press itself, so the checks
        // between press and release are left out for it.
        const bool isButton = focused->inherits("QQuickAbstractButton");

        // As with Space, the press holds the button down and the release clicks it.
        QTest::keyPress(m_host.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (isButton) {
            // With Ctrl+Return nothing is expected, so the button must not even go down; in the
            // other button rows it is held down here.
            QCOMPARE(focused->property("pressed").toBool(), !expected.isEmpty());
            // Still empty, since the click belongs to the release.
            QCOMPARE(log(), QString());
        }
        // Uses the same modifiers as the press, so the pair looks like one real keystroke.
        QTest::keyRelease(m_host.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(log(), expected);
        if (isButton)
            QVERIFY(!focused->property("pressed").toBool());
    }

    void outlinedButtonHover_data()
    {
        QTest::addColumn<bool>("isLoading");
        QTest::newRow("resting: entering shows the hover look") << false;
        QTest::newRow("loading: only the spinner, entering changes nothing") << true;
    }

    // Walks the pointer in and out of the button in both states. The button sits at (100, 100),
    // which leaves free space in the window to move the pointer away to.
    void outlinedButtonHover()
    {
        QFETCH(bool, isLoading);
        QVERIFY(load("OstrelOutlinedButton { objectName: \"control\"; x: 100; y: 100; text: \"Import\"; isLoading: "
                     + QByteArray(isLoading ? "true" : "false") + "; pressAction: () => {} }"));
        QQuickItem *item = control("control");
        QQuickItem *content = findItem(item, QStringLiteral("outlinedButtonContent"));
        QQuickItem *spinner = findItem(item, QStringLiteral("outlinedButtonSpinner"));
        // The content is hidden through its opacity, which keeps its place in the layout, while
        // the spinner is switched by visibility. The two must swap together.
        QCOMPARE(content->opacity(), isLoading ? 0.0 : 1.0);
        QCOMPARE(spinner->isVisible(), isLoading);

        QTest::mouseMove(m_host.get(), centreOf(item));
        // Hover is worked out when the event loop handles the move, hence the retrying compare.
        // While loading the flag has to stay false even with the pointer inside.
        QTRY_COMPARE(item->property("isHovered").toBool(), !isLoading);
        auto *button = item->property("button").value<QQuickItem *>();
        // The colour sits on the inner button's background item, not on the outer hover area, so
        // it is reached through two properties.
        const QColor background = colorOf(button->property("background").value<QQuickItem *>());
        QCOMPARE(background, isLoading ? dark(&AppTheme::surfaceColor) : dark(&AppTheme::activeColor));

        // Loading starts under the pointer: leaving still clears the hover look.
        item->setProperty("isLoading", true);
        // A point near the window's corner, outside the button. In the first row the button was
        // hovered when loading began; the flag must not stay stuck.
        QTest::mouseMove(m_host.get(), QPoint(5, 5));
        QTRY_VERIFY(!item->property("isHovered").toBool());
    }

    // Checks the eye through a full cycle, then a field that is not a password, where the eye must
    // not show.
    void passwordEyeShowsAndHides()
    {
        QVERIFY(load("Column { width: 300\n"
                     "OstrelInput { objectName: \"password\"; width: 300; labelText: \"Password\"; isPassword: true; initialValue: \"secret\" }\n"
                     "OstrelInput { objectName: \"plain\"; width: 300; labelText: \"Email\" } }"));
        QQuickItem *password = control("password");
        QQuickItem *eye = findItem(password, QStringLiteral("passwordEye"));
        QQuickItem *glyph = findItem(eye, QStringLiteral("passwordEyeGlyph"));
        QQuickItem *field = findItem(password, QStringLiteral("inputField"));

        // Each entry describes one state: the glyph, the echo mode and the name for assistive
        // tools. The name tells what a press will do, so a hidden password goes with "Show
        // password". The echo mode is read through a property, so it is compared as a number.
        const QList<std::tuple<QString, int, QString>> steps = {
            {QStringLiteral("\uE93D"), 2 /* TextInput.Password */, QStringLiteral("Show password")},
            {QStringLiteral("\uE93E"), 0 /* TextInput.Normal */, QStringLiteral("Hide password")},
            {QStringLiteral("\uE93D"), 2, QStringLiteral("Show password")},
        };
        // The first entry is the state at the start and is checked without a click. Each later one
        // follows a single click, so the sequence is hidden, shown, hidden.
        for (int i = 0; i < steps.size(); ++i) {
            if (i > 0)
                clickItem(eye);
            const auto &[expectedGlyph, echoMode, name] = steps.at(i);
            QCOMPARE(glyph->property("text").toString(), expectedGlyph);
            QCOMPARE(field->property("echoMode").toInt(), echoMode);
            QCOMPARE(accessibleName(eye), name);
            QCOMPARE(colorOf(glyph), dark(&AppTheme::iconColor));
        }
        // Switching the display twice must leave the text itself as it was.
        QCOMPARE(password->property("text").toString(), QStringLiteral("secret"));

        QQuickItem *plain = control("plain");
        // The eye exists in every input and is just not shown here, so the test looks at its
        // visibility and not at whether it is found.
        QVERIFY(!findItem(plain, QStringLiteral("passwordEye"))->isVisible());
        QVERIFY(!plain->property("isObscured").toBool());
        QCOMPARE(findItem(plain, QStringLiteral("inputField"))->property("echoMode").toInt(), 0);
    }

    // The controller's text is "kept", so the shown text tells which source was used. The last row
    // gives neither and expects an empty field.
    void inputTextComesFromTheControllerOrTheInitialValue_data()
    {
        QTest::addColumn<bool>("withController");
        QTest::addColumn<QString>("initialValue");
        QTest::addColumn<QString>("shown");
        QTest::newRow("controller wins over the initial value") << true << QStringLiteral("initial") << QStringLiteral("kept");
        QTest::newRow("initial value alone") << false << QStringLiteral("initial") << QStringLiteral("initial");
        QTest::newRow("neither: empty") << false << QString() << QString();
    }

    // Follows the text in both directions: from its source into the field at the start, from
    // typing out to the controller and the edited signal, and from the owner's controller back
    // into the field.
    void inputTextComesFromTheControllerOrTheInitialValue()
    {
        QFETCH(bool, withController);
        QFETCH(QString, initialValue);
        QFETCH(QString, shown);
        // The controller object exists in each row, also where it is not handed to the input, so
        // that the test can check it is left alone. The owned property makes it reachable from
        // here, as an id is not visible outside the QML.
        QVERIFY(load("QtObject { id: ownerController; property string text: \"kept\" }\n"
                     "property QtObject owned: ownerController\n"
                     "OstrelInput { objectName: \"input\"; width: 300; labelText: \"Subject\"; initialValue: \""
                     + initialValue.toUtf8() + "\"; controller: " + (withController ? "ownerController" : "null")
                     + "; onEdited: text => root.log = text }"));
        QQuickItem *input = control("input");
        QObject *owned = m_view->property("owned").value<QObject *>();
        QCOMPARE(input->property("text").toString(), shown);

        // A later initial value changes nothing on a shown field.
        input->setProperty("initialValue", QStringLiteral("later"));
        QCOMPARE(input->property("text").toString(), shown);

        findItem(input, QStringLiteral("inputField"))->forceActiveFocus();
        // Moves the cursor behind the last character first, so the typed mark is appended whatever
        // the cursor's start position: "kept" becomes "kept!".
        QTest::keyClick(m_host.get(), Qt::Key_End);
        QTest::keyClick(m_host.get(), '!');
        QCOMPARE(log(), shown + u'!');
        // The input has a controller in both cases, the owner's or one that it was not given, and
        // that one must hold the typed text.
        QCOMPARE(input->property("myController").value<QObject *>()->property("text").toString(), shown + u'!');
        QCOMPARE(owned->property("text").toString(), withController ? shown + u'!' : QStringLiteral("kept"));

        // The owner clearing its controller clears the field.
        if (withController) {
            // Changes the object from outside, without touching the input, so the field has to
            // follow the controller after typing too, not just read it once at the start.
            owned->setProperty("text", QString());
            QCOMPARE(input->property("text").toString(), QString());
        }
    }

    // The validator returns a message for bad text and null for good text. An empty field shows no
    // error until validate() is called, and typing alone must then clear it.
    void validatorMessageShowsUntilTheTextPasses()
    {
        QVERIFY(load("OstrelInput { objectName: \"input\"; width: 300; labelText: \"To\"; "
                     "validator: text => text === \"\" ? \"Please enter a recipient\" : null }"));
        QQuickItem *input = control("input");
        QQuickItem *error = findItem(input, QStringLiteral("inputError"));
        QVERIFY(!error->isVisible());

        // Starts as true, the wrong answer, so a call that does not reach validate() fails the
        // next check instead of passing by chance.
        bool passed = true;
        QMetaObject::invokeMethod(input, "validate", Q_RETURN_ARG(bool, passed));
        QVERIFY(!passed);
        QVERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("Please enter a recipient"));

        findItem(input, QStringLiteral("inputField"))->forceActiveFocus();
        // One character is enough for this validator to return null. validate() is not called
        // again, so the message must be tied to the text.
        QTest::keyClick(m_host.get(), 'a');
        QVERIFY(!error->isVisible());
    }

    // Compares a focused input that has a border with a resting one without, in the same view, so
    // that each is the other's counterexample.
    void floatingLabelAndBorder()
    {
        QVERIFY(load("Column { width: 300\n"
                     "OstrelInput { objectName: \"bordered\"; width: 300; labelText: \"Email\"; isBordered: true; autofocus: true }\n"
                     "OstrelInput { objectName: \"bare\"; width: 300; labelText: \"Name\" } }"));
        QQuickItem *bordered = control("bordered");
        QQuickItem *bare = control("bare");
        // Autofocus: the first field has the focus, so its label floats in the readable role nearest the
        // selection colour (apart from the resting label's grey).
        QVERIFY(findItem(bordered, QStringLiteral("inputField"))->hasActiveFocus());
        QCOMPARE(colorOf(findItem(bordered, QStringLiteral("inputLabel"))), dark(&AppTheme::spareColor2));
        // This field has neither focus nor text, so its label rests and must not have the floating
        // colour.
        QVERIFY(colorOf(findItem(bare, QStringLiteral("inputLabel"))) != dark(&AppTheme::spareColor2));

        // A rectangle's border is an object of its own with colour and width, so it has to be
        // fetched before they can be read.
        const auto border = [](QQuickItem *frame) { return frame->property("border").value<QObject *>(); };
        QQuickItem *frame = findItem(bordered, QStringLiteral("inputFrame"));
        QCOMPARE(colorOf(frame), dark(&AppTheme::surfaceColor));
        QCOMPARE(border(frame)->property("color").value<QColor>(), dark(&AppTheme::borderColor));
        QCOMPARE(border(frame)->property("width").toInt(), 1);
        QQuickItem *bareFrame = findItem(bare, QStringLiteral("inputFrame"));
        // An unbordered frame is fully transparent, so the alpha is checked and not the colour,
        // which would not be seen.
        QCOMPARE(colorOf(bareFrame).alpha(), 0);
        QCOMPARE(border(bareFrame)->property("width").toInt(), 0);
    }

    void iconButtonWithAndWithoutText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("icon alone") << QString();
        QTest::newRow("icon and text") << QStringLiteral("Reply");
    }

    // The same button with an empty and with a set text: the label's visibility differs, while the
    // glyph's size and hover colours must be equal in both rows.
    void iconButtonWithAndWithoutText()
    {
        QFETCH(QString, text);
        QVERIFY(load("OstrelIconButtonWidget { objectName: \"control\"; x: 100; y: 100; glyph: \"\\uEACF\"; text: \""
                     + text.toUtf8() + "\" }"));
        QQuickItem *button = control("control");
        QCOMPARE(findItem(button, QStringLiteral("label"))->isVisible(), !text.isEmpty());
        QQuickItem *glyph = findItem(button, QStringLiteral("glyph"));
        QCOMPARE(glyph->property("font").value<QFont>().pixelSize(), 25);

        QCOMPARE(colorOf(glyph), dark(&AppTheme::iconColor));
        QTest::mouseMove(m_host.get(), centreOf(button));
        // Waiting for the flag first means the colour below is read after the hover has been
        // handled, not before.
        QTRY_VERIFY(button->property("isHovered").toBool());
        QCOMPARE(colorOf(glyph), dark(&AppTheme::activeColor));
        QTest::mouseMove(m_host.get(), QPoint(5, 5));
        QTRY_VERIFY(!button->property("isHovered").toBool());
        QCOMPARE(colorOf(glyph), dark(&AppTheme::iconColor));
    }

    void composeButtonWithoutActionTurnsOnComposing_data()
    {
        QTest::addColumn<bool>("withAction");
        QTest::newRow("no action: the compose flag") << false;
        QTest::newRow("own action instead") << true;
    }

    // Without an action of its own the button sets the compose flag in the EmailService. A given
    // action takes the place of that and is not run in addition to it, so exactly one of the two
    // effects is expected per row.
    void composeButtonWithoutActionTurnsOnComposing()
    {
        QFETCH(bool, withAction);
        QVERIFY(load(withAction ? "OstrelComposeButton { objectName: \"control\"; pressAction: () => root.log += \"p\" }"
                                : "OstrelComposeButton { objectName: \"control\" }"));
        // The service belongs to the shell world that load() has just made, so this line has to
        // come after it.
        auto &emails = ServiceRegistry::instance().find<EmailService>();
        // Shows that the flag starts off, so its later value can be put down to the click.
        QVERIFY(!emails.isComposeSelected());
        clickItem(control("control"));
        QCOMPARE(emails.isComposeSelected(), !withAction);
        QCOMPARE(log(), withAction ? QStringLiteral("p") : QString());
    }

    // Without a size the logo takes 40 by 40 and the lettering 50 by 30; a size given by the user
    // of the logo wins. Drawing and lettering carry the same accessible name.
    void logosAndTheirSizes()
    {
        QVERIFY(load("Row { OstrelLogo { objectName: \"logo\" }\nOstrelLogo { objectName: \"sized\"; width: 55; height: 55 }\n"
                     "OstrelLogoText { objectName: \"lettering\" } }"));
        QCOMPARE(control("logo")->size(), QSizeF(40, 40));
        QCOMPARE(control("sized")->size(), QSizeF(55, 55));
        QQuickItem *lettering = control("lettering");
        QCOMPARE(lettering->size(), QSizeF(50, 30));
        QCOMPARE(accessibleName(lettering), QStringLiteral("Ostrel Logo"));
        QCOMPARE(accessibleName(control("logo")), QStringLiteral("Ostrel Logo"));
        QCOMPARE(colorOf(lettering), dark(&AppTheme::logoColor));
    }

    // The two rows vary colour and pixel ratio together, taking the colours from the dark and the
    // light theme.
    void letteringIsPaintedInOneColourAtThePixelRatio_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("white at 100%") << QColor::fromRgba(AppTheme::dark.logoColor) << 1.0;
        QTest::newRow("black at 200%") << QColor::fromRgba(AppTheme::light.logoColor) << 2.0;
    }

    // Renders the drawing straight into an image, with no window or scene, so each pixel can be
    // looked at.
    void letteringIsPaintedInOneColourAtThePixelRatio()
    {
        QFETCH(QColor, colour);
        QFETCH(qreal, ratio);
        TintedSvgItem lettering;
        lettering.setSource(QStringLiteral("qrc:/assets/images/ostrel_text_bold.svg"));
        lettering.setColor(colour);
        // The size is given in device pixels: 50 by 30 at ratio 1, 100 by 60 at ratio 2.
        const QSize pixels = (QSizeF(50, 30) * ratio).toSize();
        // In this format colour and alpha are stored apart, so a half-transparent pixel at a
        // letter's edge still holds the full colour and not a darkened one.
        const QImage image = lettering.renderImage(pixels).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), pixels);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // A fully transparent pixel has no meaningful colour and would fail the comparison
                // below.
                if (pixel.alpha() == 0)
                    continue;
                ++drawn;
                // rgb() leaves the alpha out, so smooth edges count as the same colour as the
                // solid parts.
                QCOMPARE(pixel.rgb(), colour.rgb());
            }
        }
        // Something is drawn, and not a filled box: the drawing's transparency is kept.
        QVERIFY(drawn > 0);
        // At ratio 1 the image has 1500 pixels, so between 1 and 1499 of them must be drawn.
        QVERIFY(drawn < image.width() * image.height());
    }

    // Clicks every destination, the disabled ones too, and expects the selected index to stay at
    // 0, which is Email.
    void railOnlyEmailCanBeSelected()
    {
        QVERIFY(startApp(QSize(1400, 900)));
        QQuickItem *rail = onPage(QStringLiteral("navRailColumn"));
        QVERIFY(rail);
        QCOMPARE(colorOf(rail), dark(&AppTheme::backgroundColor));
        const QStringList labels = {QStringLiteral("Email"), QStringLiteral("Calendar"), QStringLiteral("Tasks"),
                                    QStringLiteral("Chat")};
        for (const QString &label : labels) {
            QQuickItem *destination = findItem(rail, u"railDestination" + label);
            QVERIFY(destination);
            QCOMPARE(destination->isEnabled(), label == QStringLiteral("Email"));
            clickItem(destination);
            QCOMPARE(rail->property("railState").value<QObject *>()->property("selectedIndex").toInt(), 0);
        }
        // A second pass, so the colours are checked after all the clicks. Selection shows in the
        // label alone; the glyphs have one colour throughout.
        for (const QString &label : labels) {
            QQuickItem *destination = findItem(rail, u"railDestination" + label);
            const QColor expected = label == QStringLiteral("Email") ? dark(&AppTheme::menuItemSelectedColor)
                                                                      : dark(&AppTheme::navigationItemColor);
            QCOMPARE(colorOf(findItem(destination, QStringLiteral("railLabel"))), expected);
            QCOMPARE(colorOf(findItem(destination, QStringLiteral("railGlyph"))), dark(&AppTheme::navigationItemColor));
        }
    }

    void railThemeButtonSwitchesOnEveryPress_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("first theme button") << QStringLiteral("themeButton");
        QTest::newRow("second theme button") << QStringLiteral("themeButtonAlternate");
    }

    // Both buttons of the rail go through the same steps, so they must have the same name for
    // assistive tools and the same effect.
    void railThemeButtonSwitchesOnEveryPress()
    {
        QFETCH(QString, button);
        QVERIFY(startApp(QSize(1400, 900)));
        auto *appState = qobject_cast<AppState *>(m_shell->appState());
        QQuickItem *themeButton = findItem(onPage(QStringLiteral("navRailColumn")), button);
        QVERIFY(themeButton);
        QCOMPARE(accessibleName(themeButton), QStringLiteral("Switch theme"));
        // The program starts dark, so three presses give light, dark, light. The third shows that
        // switching works again after a full cycle.
        for (const bool light : {true, false, true}) {
            clickItem(themeButton);
            QCOMPARE(appState->isLightTheme(), light);
        }
    }

    // Checks the whole effect of a logout: the session ends, the route becomes the login page and
    // the window is made small and fixed.
    void logoutFromTheRailLeavesTheSmallLoginWindow()
    {
        QVERIFY(startApp(QSize(1400, 900)));
        RecordingWindowManager &windowManager = m_shell->world().windowManager();
        QQuickItem *logout = findItem(onPage(QStringLiteral("navRailColumn")), QStringLiteral("logoutButton"));
        QCOMPARE(accessibleName(logout), QStringLiteral("Log out"));
        // The start's own window steps first.
        QTRY_COMPARE(m_shell->requestedSizes().size(), 2);

        // The start also records window calls. They must be complete by now, or late ones would
        // mix with those of the logout.
        clickItem(logout);
        // Making the window fixed is the last expected call, so once it is seen the calls before
        // it have been recorded.
        QTRY_VERIFY(!windowManager.resizable);
        // Cuts the record at the last "size 400x600", which drops the start's calls and leaves the
        // four of the logout, in their exact order.
        QCOMPARE(windowManager.calls.mid(windowManager.calls.lastIndexOf(QStringLiteral("size 400x600"))), QStringList({QStringLiteral("size 400x600"), QStringLiteral("show"),
                                                   QStringLiteral("focus"), QStringLiteral("resizable false")}));
        QCOMPARE(m_shell->world().router().currentRoute(), QStringLiteral("/login"));
        QVERIFY(!ServiceRegistry::instance().find<UserService>().isSignedIn());
        QVERIFY(windowManager.visible);
        QVERIFY(!windowManager.resizable);
        // Tested before it is dereferenced in the lines below.
        QVERIFY(windowManager.lastOptions);
        QVERIFY(windowManager.lastOptions->centered);
        QCOMPARE(windowManager.lastOptions->backgroundArgb, 0xFF000000u);
        QVERIFY(!windowManager.lastOptions->skipTaskbar);
        QVERIFY(windowManager.lastOptions->titleBarHidden);
        // The router changes its route first and the page shown follows later, hence the wait here
        // and not at the route check above.
        QTRY_COMPARE(m_shell->currentPage()->property("route").toString(), QStringLiteral("/login"));
    }

    // At this narrow size the page has a bottom bar, unlike the 1400 by 900 of the rail tests. A
    // tap always moves the highlight, but only Email may change the route.
    void bottomBarTaps()
    {
        QVERIFY(startApp(QSize(800, 1000)));
        m_shell->window()->resize(800, 1000);
        m_shell->navigate(QStringLiteral("/emails/x"));
        Router &router = m_shell->world().router();
        // Looks the item up anew on each call, because each page has a bar of its own and the
        // current page changes during the test. The bar itself is behind the holder's item
        // property.
        const auto item = [this](const char *label) {
            QQuickItem *bar = onPage(QStringLiteral("bottomBar"))->property("item").value<QQuickItem *>();
            return findItem(bar, u"bottomNavItem" + QString::fromLatin1(label));
        };
        const auto labelColour = [&item](const char *label) {
            return colorOf(findItem(item(label), QStringLiteral("bottomNavLabel")));
        };
        // The bar may not be there right after navigating, so the first lookup is repeated until
        // it succeeds.
        QTRY_VERIFY(item("Email"));
        QCOMPARE(labelColour("Email"), dark(&AppTheme::bottomBarSelectedColor));

        // Calendar only moves the highlight.
        clickItem(item("Calendar"));
        QCOMPARE(labelColour("Calendar"), dark(&AppTheme::bottomBarSelectedColor));
        QCOMPARE(labelColour("Email"), dark(&AppTheme::dividerColor));
        QCOMPARE(router.currentRoute(), QStringLiteral("/emails/x"));

        // Email on a message's page goes back to the one mailbox under it, its bar on Email.
        clickItem(item("Email"));
        // A single entry means that the mailbox was returned to; a second mailbox pushed on top
        // would leave a longer stack.
        QCOMPARE(router.stack(), QStringList{QStringLiteral("/emails")});
        QTRY_COMPARE(m_shell->currentPage()->property("route").toString(), QStringLiteral("/emails"));
        QQuickItem *pages = findItem(m_shell->window()->contentItem(), QStringLiteral("pages"));
        // While the page change is still being animated, clicks could miss the new page, so the
        // test waits for it to end before going on.
        QTRY_VERIFY(!pages->property("busy").toBool());
        QCOMPARE(labelColour("Email"), dark(&AppTheme::bottomBarSelectedColor));

        // On the mailbox itself Email only moves the highlight back.
        clickItem(item("Tasks"));
        QCOMPARE(labelColour("Tasks"), dark(&AppTheme::bottomBarSelectedColor));
        clickItem(item("Email"));
        QCOMPARE(labelColour("Email"), dark(&AppTheme::bottomBarSelectedColor));
        // Still one entry: pressing Email on the mailbox must not push the same route again.
        QCOMPARE(router.stack(), QStringList{QStringLiteral("/emails")});
    }

    // Two positions are at work here: tabs.index, set by a tap, decides the colours, and the
    // contents' currentIndex decides the indicator. A tap moves both, a swipe only the second.
    void folderTabsFollowTapsAndTheIndicatorFollowsSwipes()
    {
        QVERIFY(startApp(QSize(800, 1000)));
        m_shell->window()->resize(800, 1000);
        QTRY_VERIFY(onPage(QStringLiteral("inboxTabBar")));
        QQuickItem *tabBar = onPage(QStringLiteral("inboxTabBar"));
        QQuickItem *contents = onPage(QStringLiteral("inboxTabContents"));
        // The parent of the contents holds the index of the tapped tab.
        QQuickItem *tabs = contents->parentItem();
        const QStringList names = {QStringLiteral("Inbox"), QStringLiteral("Pinned"), QStringLiteral("Sent"),
                                   QStringLiteral("Draft"), QStringLiteral("Deleted")};
        const auto tab = [tabBar](const QString &name) { return findItem(tabBar, u"inboxTab" + name); };
        for (const QString &name : names)
            QCOMPARE(findItem(tab(name), QStringLiteral("tabLabel"))->property("text").toString(), name);

        // The folders without content show their own name and nothing else.
        QVERIFY(findItem(contents, QStringLiteral("inboxTabContent")));
        // Leaves out the first name, Inbox, which has real content and was checked above.
        for (const QString &name : names.mid(1)) {
            QQuickItem *page = findItem(contents, u"inboxTabPage" + name);
            QVERIFY(page);
            QCOMPARE(page->childItems().size(), 1);
            QCOMPARE(page->childItems().constFirst()->property("text").toString(), name);
        }

        // Label and icon each have their own colour for the selected state, and both must match
        // for a tab to count as selected.
        const auto selected = [&](const QString &name) {
            return colorOf(findItem(tab(name), QStringLiteral("tabLabel"))) == dark(&AppTheme::menuItemSelectedColor)
                && colorOf(findItem(tab(name), QStringLiteral("tabIcon"))) == dark(&AppTheme::activeColor);
        };
        const auto indicatorOn = [&](const QString &name) {
            return findItem(tab(name), QStringLiteral("tabIndicator"))->isVisible();
        };
        QVERIFY(selected(QStringLiteral("Inbox")));
        QVERIFY(indicatorOn(QStringLiteral("Inbox")));

        clickItem(tab(QStringLiteral("Sent")));
        QCOMPARE(tabs->property("index").toInt(), 2);
        // The tapped index is set at once, but the contents may take a while to report theirs.
        QTRY_COMPARE(contents->property("currentIndex").toInt(), 2);
        QVERIFY(selected(QStringLiteral("Sent")));
        QVERIFY(!selected(QStringLiteral("Inbox")));
        QVERIFY(indicatorOn(QStringLiteral("Sent")));

        // The contents slide to a folder and come to rest there; the next step starts only then,
        // as an animation still running would carry the contents on afterwards.
        auto *view = contents->property("contentItem").value<QQuickItem *>();
        // The macros inside return from this lambda only, not from the test. Each call must
        // therefore be followed by a check of currentTestFailed(), or the test would go on after a
        // failure.
        const auto settleOn = [&](int index) {
            // With pages 800 wide, index 2 rests at 1600. The position alone is not enough, as a
            // sliding view can pass through it, so the movement must have ended too.
            QTRY_COMPARE(view->property("contentX").toReal(), index * contents->width());
            QTRY_VERIFY(!view->property("moving").toBool());
            QCOMPARE(contents->property("currentIndex").toInt(), index);
        };
        settleOn(2);
        QVERIFY(!QTest::currentTestFailed());

        // A swipe to the left brings the next folder: the indicator moves, the colours stay. The
        // finger drags the contents three quarters of a page and rests before it lets go, so no
        // fling follows and where they come to rest depends on the distance alone, not on how
        // fast this machine delivers the moves (the events carry the test's own times; nothing
        // waits for them).
        QQuickWindow *window = m_shell->window();
        // Starts 100 pixels from the right edge at half height, which leaves room for the whole
        // drag to the left.
        QPoint point = contents->mapToScene(QPointF(contents->width() - 100, contents->height() / 2)).toPoint();
        // With a width of 800 this is 600 / 12 = 50 pixels per step, so the drag runs from 700 to
        // 100 and stays inside the contents.
        const int stepWidth = int(contents->width() * 3 / 4) / 12;
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, point);
        for (int step = 0; step < 12; ++step) {
            point.rx() -= stepWidth;
            QTest::mouseMove(window, point, 20);
        }
        // Released where the last move ended, with a delay of 500 against 20 between the moves, so
        // the finger counts as resting.
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, point, 500);
        // Three quarters of a page from Sent is nearer to the next page than to the old one, so
        // the contents come to rest on index 3, Draft.
        settleOn(3);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(indicatorOn(QStringLiteral("Draft")));
        QVERIFY(!indicatorOn(QStringLiteral("Sent")));
        // The swipe has not touched the tapped index, so Sent keeps its colours while the
        // indicator stands under Draft.
        QCOMPARE(tabs->property("index").toInt(), 2);
        QVERIFY(selected(QStringLiteral("Sent")));
        QVERIFY(!selected(QStringLiteral("Draft")));

        // From the keyboard a tab works like a tap, and the bar still follows the contents after.
        tab(QStringLiteral("Deleted"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(tabs->property("index").toInt(), 4);
        settleOn(4);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(selected(QStringLiteral("Deleted")));
        // Moves the contents without a tap, as a swipe would, so the indicator goes to Inbox and
        // the colours stay on Deleted. It also shows that the earlier taps have not cut the
        // indicator off from the contents.
        QMetaObject::invokeMethod(contents, "setCurrentIndex", Q_ARG(int, 0));
        QVERIFY(indicatorOn(QStringLiteral("Inbox")));
        QVERIFY(selected(QStringLiteral("Deleted")));
    }
};

// The way in for the test program's main code: the class is local to this source file, which is
// also why its moc output is included at the end. The result of the run is handed back as the exit
// code.
int runControlsTests(int argc, char **argv)
{
    return runTests<TestControls>(argc, argv);
}

#include "TestControls.moc"
