/*
 * Checks a mail list twice over: first its rules as plain static calls, fed from data tables, then
 * the running program in an offscreen window against a development server. In the second half a
 * test starts the shell on the sample mailbox, notes how many requests the server has logged,
 * sends mouse or key events to the window, and then waits for the result in the model, the
 * selection, the notices, the items and the request log. The shell lives in the test object and is
 * ended after a test, while the notice queue and the service registry are process-wide and are
 * asked afresh. Program tests skip themselves when no server address was found at the start; the
 * rule tests run without one. Item pointers go stale as the list scrolls or is rebuilt, so helpers
 * look rows up again by message id.
 */
#include "ShellHarness.h"

#include "domain/api/NoticeTexts.h"
#include "domain/email/DayGroups.h"
#include "domain/email/Email.h"
#include "domain/email/EmailListModel.h"
#include "domain/email/EmailService.h"
#include "domain/email/constants/EmailTags.h"
#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "ui/pages/email/components/email_list/MailboxState.h"
#include "ui/pages/email/components/email_preview/EmailPreviewState.h"
#include "ui/theme/AppTheme.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QKeySequence>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <optional>

// Registered as metatypes so that the data tables can carry an action, or the lack of one, in a
// typed column and QFETCH can read it back. The macro has to stand at global scope, outside the
// unnamed namespace below.
Q_DECLARE_METATYPE(MailAction)
Q_DECLARE_METATYPE(std::optional<MailAction>)

namespace {

using Command = MailboxState::Command;
using Outcome = MailboxState::SwipeOutcome;

// Where the keyboard was left before the list's keys are pressed.
enum class Before { Shown, MenuButton, Dialog, Undo, Send };

// Asked from the registry on every call instead of being kept, so a test does not hold on to a
// service found while an earlier test's shell was running.
EmailService &mail()
{
    return ServiceRegistry::instance().find<EmailService>();
}

// Dereferences the model pointer unchecked, so it may be called only once the program has been
// started.
EmailListModel &rows()
{
    return *mail().emailModel();
}

// An unknown id gives an empty list, which looks the same as a message without tags; where that
// matters, tests wait for rowOf(id) >= 0 first. The lookup is expected to reach messages that have
// left the shown folder too: one test reads "ARCHIVED" from a message after it was archived away.
QStringList tagsOf(const QString &id)
{
    const auto email = rows().find(id);
    return email ? email->tags : QStringList();
}

// The first listed row whose tags pass `test`, or -1.
template<typename Test>
int firstRowWhere(Test test)
{
    // Goes from the top, so with several matches the uppermost row wins. The row number holds only
    // until the model changes; callers turn it into an id at once and go on with that.
    for (int row = 0; row < rows().rowCount(); ++row) {
        if (test(rows().at(row)->tags))
            return row;
    }
    return -1;
}

// The server's requests since `from`, as "METHOD path".
QStringList requestsSince(qsizetype from)
{
    // `from` is a count taken earlier with requestCount(), and so also the index of the first
    // request logged after it. With 12 requests logged before and 14 now, entries 12 and 13 are
    // returned; with nothing new the loop does not run and the list is empty.
    const QJsonArray log = DevServer::requests();
    QStringList lines;
    for (qsizetype i = from; i < log.size(); ++i) {
        const QJsonObject request = log.at(i).toObject();
        lines.append(request.value(QLatin1String("method")).toString() + u' ' + request.value(QLatin1String("path")).toString());
    }
    return lines;
}

// Has to be taken before the action under test. Taken afterwards, it could already include the
// request that the test then waits for in requestsSince(), and the wait would time out.
qsizetype requestCount()
{
    return DevServer::requests().size();
}

} // namespace

// The mail list: the rules of its keys and swipe panes, then the list itself, offscreen against
// the development server's sample mailbox (put into the local store before the program starts,
// as an earlier run would have left it).
class TestEmailList : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;
    // Empty when the development server is not running. Program tests check it and skip before
    // they start the shell, because starting dereferences it.
    std::optional<QString> m_base;

    // The program signed in on the server's sample mailbox, shown at that size.
    bool startWithSampleMailbox(QSize size)
    {
        // The leading :: picks the harness function; without it the name would find this member,
        // which hides it.
        if (!::startWithSampleMailbox(m_shell, *m_base, size))
            return false;
        // Filled rows in the model are not enough, since the tests click on items: this waits
        // until the view has made at least one row item. list() is null until the page shows, so
        // it is tested before its items are searched.
        return QTest::qWaitFor([this] { return list() && !findItems(list(), QStringLiteral("emailPreview")).isEmpty(); },
                               kStateTimeoutMs);
    }

    // Null while the list is hidden or not yet made. It is looked up on every call because a
    // resize across the breakpoint destroys the list item and makes another.
    QQuickItem *list() const { return visibleItem(m_shell->currentPage(), QStringLiteral("emailListView")); }

    // The row of a message, scrolled into the middle of the list.
    QQuickItem *rowItem(const QString &id) const
    {
        // Finds the row by id, scrolls to it, then searches the made items for that id. Calling it
        // therefore moves the list, which matters to tests about scrolling. The pointer should be
        // used at once and asked for again after anything that may rebuild or move rows. Null
        // means no list, no such row, or no drawn item for it.
        QQuickItem *view = list();
        const int row = rows().rowOf(id);
        if (!view || row < 0)
            return nullptr;
        // A ListView makes items only for rows in or near its viewport, so a row further away has
        // no item to find until the view is positioned on it.
        QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* ListView.Center */));
        const QList<QQuickItem *> items = findItems(view, QStringLiteral("emailPreview"));
        for (QQuickItem *item : items) {
            // The id alone is not enough: a hidden item or one with no height cannot be clicked or
            // dragged, so it counts as not being there.
            if (item->property("emailId").toString() == id && item->isVisible() && item->height() > 0)
                return item;
        }
        return nullptr;
    }

    // The part of a row that slides sideways over the panes. Its x tells the swipe's state: 0 at
    // rest, negative with the end pane uncovered, positive with the start pane uncovered.
    QQuickItem *face(const QString &id) const
    {
        QQuickItem *row = rowItem(id);
        return row ? findItem(row, QStringLiteral("emailPreviewFace")) : nullptr;
    }

    // Drags a message's row sideways by `distance` (positive: towards the end) in small steps.
    void dragRow(QQuickItem *item, int distance, double startAt = 0.5)
    {
        // Presses at `startAt` of the item's width and half its height, moves in steps and
        // releases at the full distance. The moves come in steps so that the program sees a drag
        // in progress and not a single jump.
        QQuickWindow *window = m_shell->window();
        QPoint point = item->mapToScene(QPointF(item->width() * startAt, item->height() / 2)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, point);
        const int steps = 15;
        for (int step = 1; step <= steps; ++step) {
            // Multiplied before dividing, so the integer steps add up: for a distance of 150 the
            // offsets are 10, 20 and so on up to exactly 150. Dividing first would lose the
            // remainder, and for distances under 15 the offset would stay 0.
            QTest::mouseMove(window, point + QPoint(distance * step / steps, 0));
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, point + QPoint(distance, 0));
    }

    QString paneLabel(const QString &id, const char *pane) const
    {
        // A closed pane has no label item, so an empty string means either no pane, a closed pane
        // or a label without text. Tests wait for the pane to be visible before they compare the
        // label.
        QQuickItem *item = findItem(rowItem(id), QString::fromLatin1(pane));
        QQuickItem *label = item ? findItem(item, QStringLiteral("paneLabel")) : nullptr;
        return label ? label->property("text").toString() : QString();
    }

    // Notices stay until dismissed, so that their "Undo" can be pressed.
    // Runs a row's start action: swiped fully away, or its pane opened (showing `label`) and
    // pressed. Whether the pane showed that label.
    bool useStartPane(const QString &id, bool fullSwipe, const QString &label)
    {
        QQuickItem *item = rowItem(id);
        // A full swipe acts on release and leaves no open pane to read, so `label` goes unchecked
        // in this branch. The press is at a tenth of the width to leave room: in a row 400 wide it
        // lands at 40, and the drag of 340 ends at 380, inside the row and past the three quarters
        // that dismiss it.
        if (fullSwipe) {
            dragRow(item, int(item->width() * 0.85), 0.1);
            return true;
        }
        // Far enough to open the pane yet short of a dismissal: by the rule tested below, a row
        // 400 wide opens its start pane from 100 up to and including 300.
        dragRow(item, 150);
        // The row is looked up again on each try, because the item found before the drag need not
        // be the one on show afterwards.
        if (!QTest::qWaitFor([&] { return findItem(rowItem(id), QStringLiteral("startPane"))->isVisible(); },
                             kStateTimeoutMs))
            return false;
        // Reports both texts before giving up, since the caller's QVERIFY would only say that the
        // helper returned false.
        if (const QString shown = paneLabel(id, "startPane"); shown != label) {
            qWarning() << "the start pane shows" << shown << "instead of" << label;
            return false;
        }
        clickItem(findItem(rowItem(id), QStringLiteral("startPane")));
        return true;
    }

    // To be called before the action whose notice a test wants to read or press, so that the
    // notice is still there when the test gets to it.
    static void keepNotices() { NoticeQueue::instance().setTiming(60'000, 1); }

    // Null while no notice with an action is visible, so tests wait on it both for the button to
    // appear and, negated, for it to go. It is searched from the window's content item, not from
    // the current page.
    QQuickItem *noticeAction() const
    {
        return visibleItem(m_shell->window()->contentItem(), QStringLiteral("noticeAction"));
    }

    // Sent to the window, not to an item, so the key takes the same way as a real one: to the item
    // with the keyboard or to a window shortcut. Which of them handles it is what the key tests
    // are about.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_shell->window(), key, modifiers);
    }

    // The list's state, also while a page above hides the list.
    MailboxState *mailbox() const
    {
        // Uses findItem where list() uses visibleItem, so a list hidden under a message's page is
        // found as well. The state object is not in the list view itself but below the view's
        // parent, which is why the search starts there.
        QQuickItem *view = findItem(m_shell->window()->contentItem(), QStringLiteral("emailListView"));
        return view ? view->parentItem()->findChild<MailboxState *>() : nullptr;
    }

    // Searches the whole window, so menus, panes and dialogs outside the current page are found.
    // Null covers both hidden and absent, which lets a negated wait stand for "has closed".
    QQuickItem *shown(const QString &objectName) const
    {
        return visibleItem(m_shell->window()->contentItem(), objectName);
    }

    // Types into a field as the user does: a click in it, then the characters.
    void typeInto(QQuickItem *field, const QString &text)
    {
        // The keys go to whatever has the focus, so the field must have it before the first one is
        // sent; otherwise the letters could act as list keys. Characters are sent as Latin-1, so
        // `text` must stay within that set.
        clickItem(field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar character : text)
            QTest::keyClick(m_shell->window(), character.toLatin1());
    }

    // The list takes the keyboard as a click on its first row does.
    void focusListByClick()
    {
        // Waits for the selection as well as the focus, so that the keys which follow start from
        // row 0. The click also opens the message and marks it read, which sends a request; tests
        // that count requests take their count after this.
        clickItem(face(rows().idAt(0)));
        QTRY_COMPARE(mail().selectedEmailId(), rows().idAt(0));
        QTRY_VERIFY(list()->hasActiveFocus());
    }

private Q_SLOTS:
    // Runs once before the tests, so a server started later in the same run is not noticed.
    void initTestCase() { m_base = DevServer::baseUrl(); }

    // The queue is shared by the whole process, so a notice left by the previous test would
    // otherwise still be current in the next one.
    void init() { NoticeQueue::instance().clear(); }

    // QTest runs this after each test function and data row, also after a failed or skipped one,
    // so the shell does not live on into the next. Warnings gathered from the shell turn an
    // otherwise passing test into a failure. After a rule test m_shell is still null here.
    void cleanup()
    {
        const QStringList warnings = endShell(m_shell);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // Rules

    void swipePanesFollowTheTags_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<MailAction>("start");
        QTest::addColumn<std::optional<MailAction>>("end");
        QTest::addColumn<QString>("startLabel");
        QTest::addColumn<QString>("endLabel");

        // Takes plain literals so that a table row fits on one line, and converts them to the
        // column types in the order in which the columns were added.
        const auto row = [](const char *name, const char *tags, MailAction start, std::optional<MailAction> end,
                            const char *startLabel, const char *endLabel) {
            // Tags are given separated by spaces. SkipEmptyParts matters for the row without tags:
            // splitting "" would otherwise give a list holding one empty tag, not an empty list.
            QTest::newRow(name) << QString::fromLatin1(tags).split(u' ', Qt::SkipEmptyParts) << start << end
                                << QString::fromLatin1(startLabel) << QString::fromLatin1(endLabel);
        };
        // Outside the trash the start pane is Trash, and the end pane depends on PINNED alone:
        // "INBOX PINNED" splits into two tags and expects Trash and Unpin, and "SENT PINNED"
        // expects the same.
        row("inbox", "INBOX", MailAction::Trash, MailAction::Pin, "Trash", "Pin");
        row("unread inbox", "INBOX UNREAD", MailAction::Trash, MailAction::Pin, "Trash", "Pin");
        row("pinned", "INBOX PINNED", MailAction::Trash, MailAction::Unpin, "Trash", "Unpin");
        row("pinned sent", "SENT PINNED", MailAction::Trash, MailAction::Unpin, "Trash", "Unpin");
        row("archived", "ARCHIVED", MailAction::Trash, MailAction::Pin, "Trash", "Pin");
        row("no tags", "", MailAction::Trash, MailAction::Pin, "Trash", "Pin");
        // TRASH outranks PINNED: the start pane turns into Delete and there is no end pane, even
        // for a pinned message.
        row("trash: delete only", "TRASH", MailAction::Delete, std::nullopt, "Delete", "");
        row("pinned in trash: delete only", "TRASH PINNED", MailAction::Delete, std::nullopt, "Delete", "");
    }

    void swipePanesFollowTheTags()
    {
        QFETCH(QStringList, tags);
        QFETCH(MailAction, start);
        QFETCH(std::optional<MailAction>, end);
        QFETCH(QString, startLabel);
        QFETCH(QString, endLabel);
        // The extra parentheses keep the comma inside the braces from being read by the macro as
        // another argument.
        QCOMPARE(MailboxState::swipeChoice(tags), (MailboxState::SwipeChoice{start, end}));

        // The same tags then go through the state object a row uses, so labels and panes are
        // checked against the rule and not only the rule by itself.
        EmailPreviewState row;
        row.setTags(tags);
        QCOMPARE(row.startLabel(), startLabel);
        QCOMPARE(row.hasEndPane(), end.has_value());
        QCOMPARE(row.endLabel(), endLabel);
        // The tooltips name the keys that do the same.
        QVERIFY(row.startToolTip().contains(u"Delete or #"));
        // The end tooltip may name its key only when there is an end pane, in step with P doing
        // nothing in the trash.
        QCOMPARE(row.endToolTip().contains(u"(P)"), end.has_value());
    }

    void keysFollowTheRowsTags_data()
    {
        // Key, modifiers and command travel as ints and are converted back or compared as ints in
        // the test. The action column is an optional: it is empty for commands that do not change
        // a message.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<int>("command");
        QTest::addColumn<std::optional<MailAction>>("action");

        const QStringList inbox{QStringLiteral("INBOX")};
        const QStringList pinned{QStringLiteral("INBOX"), QStringLiteral("PINNED")};
        const QStringList trash{QStringLiteral("TRASH")};
        const int none = Qt::NoModifier;
        const int shift = Qt::ShiftModifier;
        const int ctrl = Qt::ControlModifier;
        const auto act = [](MailAction action) { return std::optional(action); };
        const std::optional<MailAction> noAction;
        const auto row = [&](const char *name, int key, int modifiers, const char *text, const QStringList &tags,
                             Command command, std::optional<MailAction> action) {
            QTest::newRow(name) << key << modifiers << QString::fromUtf8(text) << tags << int(command) << action;
        };

        row("Down", Qt::Key_Down, none, "", inbox, Command::Next, noAction);
        row("J", Qt::Key_J, none, "j", inbox, Command::Next, noAction);
        row("Up", Qt::Key_Up, none, "", inbox, Command::Previous, noAction);
        row("K", Qt::Key_K, none, "k", inbox, Command::Previous, noAction);
        // The keypad flag must not count as a modifier: the arrow keys of a keypad, and its Enter,
        // carry it without the user holding anything.
        row("keypad Down", Qt::Key_Down, int(Qt::KeypadModifier), "", inbox, Command::Next, noAction);
        row("Home", Qt::Key_Home, none, "", inbox, Command::First, noAction);
        row("End", Qt::Key_End, none, "", inbox, Command::Last, noAction);
        row("Return", Qt::Key_Return, none, "\r", inbox, Command::Open, noAction);
        row("Enter", Qt::Key_Enter, int(Qt::KeypadModifier), "\r", inbox, Command::Open, noAction);
        row("Space", Qt::Key_Space, none, " ", inbox, Command::Open, noAction);
        row("Delete trashes", Qt::Key_Delete, none, "", inbox, Command::Act, act(MailAction::Trash));
        // Shift is accepted here because it is part of typing the character, whereas Shift
        // together with a letter is refused further down.
        row("# trashes", Qt::Key_NumberSign, shift, "#", inbox, Command::Act, act(MailAction::Trash));
        row("Delete in trash deletes", Qt::Key_Delete, none, "", trash, Command::Act, act(MailAction::Delete));
        row("# in trash deletes", Qt::Key_NumberSign, shift, "#", trash, Command::Act, act(MailAction::Delete));
        row("E archives", Qt::Key_E, none, "e", inbox, Command::Act, act(MailAction::Archive));
        // Archiving is open to a message in the trash, while pinning is not; the two are separate
        // rules although neither action has a pane there.
        row("E in trash archives", Qt::Key_E, none, "e", trash, Command::Act, act(MailAction::Archive));
        row("P pins", Qt::Key_P, none, "p", inbox, Command::Act, act(MailAction::Pin));
        row("P unpins a pinned one", Qt::Key_P, none, "p", pinned, Command::Act, act(MailAction::Unpin));
        row("P in trash does nothing", Qt::Key_P, none, "p", trash, Command::None, noAction);
        row("R replies", Qt::Key_R, none, "r", inbox, Command::Reply, noAction);
        row("F forwards", Qt::Key_F, none, "f", trash, Command::Forward, noAction);
        row("C composes", Qt::Key_C, none, "c", inbox, Command::Compose, noAction);
        row("/ searches", Qt::Key_Slash, none, "/", inbox, Command::FocusSearch, noAction);
        // On some keyboard layouts "/" is typed as Shift+7, so the key code is 7 and only the text
        // tells what was meant. The rule has to look at the text for such characters.
        row("/ typed with Shift", Qt::Key_7, shift, "/", inbox, Command::FocusSearch, noAction);
        // With Ctrl held, a letter's text is a control character: F is the sixth letter and gives
        // \x06, Z the twenty-sixth and gives \x1a. These commands can therefore be recognised only
        // by key and modifier, not by text.
        row("Ctrl+F searches", Qt::Key_F, ctrl, "\x06", inbox, Command::FocusSearch, noAction);
        row("? shows the shortcuts", Qt::Key_Question, shift, "?", inbox, Command::ShowShortcuts, noAction);
        row("Ctrl+Z takes back", Qt::Key_Z, ctrl, "\x1a", inbox, Command::Undo, noAction);
        // Shift, Ctrl or Alt turns a plain key into a different one. The rule must give None here,
        // so that the combination is left to others and does not archive or delete by mistake.
        row("Shift+E is not E", Qt::Key_E, shift, "E", inbox, Command::None, noAction);
        row("Ctrl+E is not E", Qt::Key_E, ctrl, "\x05", inbox, Command::None, noAction);
        row("Alt+Down is not Down", Qt::Key_Down, int(Qt::AltModifier), "", inbox, Command::None, noAction);
        row("Ctrl+Delete is not Delete", Qt::Key_Delete, ctrl, "", inbox, Command::None, noAction);
        row("other letters", Qt::Key_X, none, "x", inbox, Command::None, noAction);
        row("Escape is the field's", Qt::Key_Escape, none, "\x1b", inbox, Command::None, noAction);
    }

    void keysFollowTheRowsTags()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        QFETCH(int, command);
        QFETCH(std::optional<MailAction>, action);
        // Asked directly, without a window or a list: the outcome depends on the four values
        // passed in, and the tags stand for the row under the cursor.
        const MailboxState::KeyRule rule = MailboxState::keyRule(key, Qt::KeyboardModifiers(modifiers), text, tags);
        QCOMPARE(int(rule.command), command);
        QCOMPARE(rule.action, action);
    }

    // Every window key is a key of the list's rule, read without the text it types (a shortcut
    // has none); the keys that press a focused control are not among them.
    void windowKeysAreTheListsKeys()
    {
        const QStringList inbox{QStringLiteral("INBOX")};
        const QStringList keys = MailboxState::windowKeys();
        // A sequence such as "Ctrl+F" parses to one combination, Key_F with ControlModifier, which
        // the rule maps to FocusSearch. A key listed for the window but unknown to the rule would
        // be taken from other items and then do nothing, which is what the check below catches.
        for (const QString &sequence : keys) {
            const QKeySequence parsed(sequence, QKeySequence::PortableText);
            // One combination only: a sequence of several keys in a row would be judged by its
            // first alone, since just parsed[0] is read.
            QVERIFY2(parsed.count() == 1, qPrintable(sequence));
            const QKeyCombination pressed = parsed[0];
            const Command command =
                MailboxState::keyRule(pressed.key(), pressed.keyboardModifiers(), {}, inbox).command;
            QVERIFY2(command != Command::None && command != Command::Open, qPrintable(sequence));
        }
        // Compared by spelling, so these names must match how such keys would be written in
        // windowKeys(). Listed there, Return or Space would no longer press a focused button, and
        // Tab would no longer move the focus.
        for (const char *own : {"Return", "Enter", "Space", "Escape", "Tab"})
            QVERIFY2(!keys.contains(QString::fromLatin1(own)), own);
    }

    void windowKeysWaitWhileTextIsTyped_data()
    {
        QTest::addColumn<QByteArray>("item"); // empty: nothing has the keyboard
        QTest::addColumn<bool>("accepts");
        QTest::newRow("nothing") << QByteArray() << true;
        QTest::newRow("a plain item") << QByteArray("Item {}") << true;
        QTest::newRow("a button") << QByteArray("Button { text: \"Inbox\" }") << true;
        QTest::newRow("a text field") << QByteArray("TextField {}") << false;
        // Read-only text takes no letters, so holding the keys back there would gain nothing.
        // Being a text item is therefore not enough to refuse them; it must also be editable.
        QTest::newRow("a read-only text field") << QByteArray("TextField { readOnly: true }") << true;
        QTest::newRow("a text area (the editor)") << QByteArray("TextArea { textFormat: TextEdit.RichText }") << false;
        QTest::newRow("a plain text input") << QByteArray("TextInput {}") << false;
        QTest::newRow("read-only text (a subject)") << QByteArray("TextEdit { readOnly: true; text: \"Hi\" }") << true;
        // Here readOnly changes only after the item has been built, so the answer must come from
        // the property's current value and not from the kind of item.
        QTest::newRow("a text field made read-only")
            << QByteArray("TextField { Component.onCompleted: readOnly = true }") << true;
    }

    void windowKeysWaitWhileTextIsTyped()
    {
        QFETCH(QByteArray, item);
        QFETCH(bool, accepts);
        // A null item stands for a window in which nothing has the keyboard, and the keys are
        // accepted then.
        if (item.isEmpty()) {
            QCOMPARE(MailboxState::acceptsShortcuts(nullptr), accepts);
            return;
        }
        // Declared before the component and the made object so that it is destroyed after them;
        // both depend on the engine while they live.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The imports are put in front here so that a table row holds nothing but the item. The
        // Basic style is named so that the controls do not depend on the platform's own style.
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\n" + item, QUrl());
        std::unique_ptr<QObject> made(component.create());
        // create() gives null when the snippet does not compile, and the component's error string
        // then says why.
        QVERIFY2(made, qPrintable(component.errorString()));
        QCOMPARE(MailboxState::acceptsShortcuts(qobject_cast<QQuickItem *>(made.get())), accepts);
    }

    void movesStayInTheList_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("move");
        QTest::addColumn<int>("expected");
        // An ordinary step moves by one, from 3 to 4 of 10. At either end the cursor stays where
        // it is and does not wrap round, as the rows at 9 and 0 show.
        QTest::newRow("down") << 3 << 10 << int(Command::Next) << 4;
        QTest::newRow("down at the end") << 9 << 10 << int(Command::Next) << 9;
        QTest::newRow("up") << 3 << 10 << int(Command::Previous) << 2;
        QTest::newRow("up at the top") << 0 << 10 << int(Command::Previous) << 0;
        // -1 means no current row. Either direction then lands on row 0, so the first press after
        // the page appears selects the top message whichever key it is.
        QTest::newRow("down from nothing") << -1 << 10 << int(Command::Next) << 0;
        QTest::newRow("up from nothing") << -1 << 10 << int(Command::Previous) << 0;
        QTest::newRow("home") << 5 << 10 << int(Command::First) << 0;
        QTest::newRow("end") << 5 << 10 << int(Command::Last) << 9;
        // With no rows the answer stays -1, so a caller never gets an index into an empty list;
        // this holds for End as well as for a step.
        QTest::newRow("empty list") << -1 << 0 << int(Command::Next) << -1;
        QTest::newRow("end of an empty list") << -1 << 0 << int(Command::Last) << -1;
        // The step is made first and the result is then brought into range: 12 - 1 is 11, cut to
        // the last row, 9. Cutting first would give 9 - 1 = 8 and skip the last row.
        QTest::newRow("a row past a shrunk list") << 12 << 10 << int(Command::Previous) << 9;
    }

    void movesStayInTheList()
    {
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(int, move);
        QFETCH(int, expected);
        QCOMPARE(MailboxState::stepRow(current, count, Command(move)), expected);
    }

    void dragReleaseOpensClosesOrDismisses_data()
    {
        // The offset is where the face is when the drag ends: positive uncovers the start pane,
        // negative the end pane. `clamped` is how far the face may follow a drag of that size.
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("hasEndPane");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<double>("clamped");
        // Rows 400 wide: panes are 200 wide and open once half showing.
        QTest::newRow("a nudge") << 40.0 << true << Outcome::Close << 40.0;
        QTest::newRow("start pane half showing") << 100.0 << true << Outcome::OpenStart << 100.0;
        // The face may pass the pane's 200 on this side, because only by going on can a swipe
        // reach the distance that dismisses the row.
        QTest::newRow("start pane past its width") << 260.0 << true << Outcome::OpenStart << 260.0;
        // The limit belongs to the open pane: 0.75 * 400 is 300 and still opens, while 301
        // dismisses.
        QTest::newRow("exactly three quarters") << 300.0 << true << Outcome::OpenStart << 300.0;
        QTest::newRow("past three quarters") << 301.0 << true << Outcome::Dismiss << 301.0;
        // The face stops at the row's own width, 400, however far the pointer goes. The missing
        // end pane makes no difference in this direction.
        QTest::newRow("beyond the row") << 900.0 << false << Outcome::Dismiss << 400.0;
        QTest::newRow("end pane half showing") << -100.0 << true << Outcome::OpenEnd << -100.0;
        // On the end side the face stops at the pane's width, so -390 becomes -200. No distance on
        // this side can run the action without a press on the pane.
        QTest::newRow("end pane is never dismissed") << -390.0 << true << Outcome::OpenEnd << -200.0;
        // Without an end pane the face does not move that way at all: -150 is clamped to 0 and the
        // release counts as closing.
        QTest::newRow("no end pane in the trash") << -150.0 << false << Outcome::Close << 0.0;
    }

    void dragReleaseOpensClosesOrDismisses()
    {
        QFETCH(double, offset);
        QFETCH(bool, hasEndPane);
        QFETCH(Outcome, outcome);
        QFETCH(double, clamped);
        // Both functions get the raw offset, so settling has to give the right outcome by itself
        // and does not rely on the caller having clamped first.
        QCOMPARE(MailboxState::settleOutcome(offset, 400, hasEndPane), outcome);
        QCOMPARE(MailboxState::clampOffset(offset, 400, hasEndPane), clamped);
    }

    // The list in the program

    void sampleMailboxShowsItsSectionsInOrder()
    {
        // Skipped and not failed, so the rule tests stay useful where no server runs. The check
        // must come before the start, which dereferences m_base.
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));

        // Each section once, in the order of the day groups.
        QStringList sections;
        // Notes a section whenever it differs from the row before, since the view draws a header
        // at each such change. Today, Today, Older, Today would fail at the fourth row, because
        // Today is already in the list and would get a second header.
        for (int row = 0; row < rows().rowCount(); ++row) {
            const QString section = rows().data(rows().index(row), EmailListModel::SectionRole).toString();
            if (sections.isEmpty() || sections.constLast() != section) {
                QVERIFY2(!sections.contains(section), qPrintable(section + u" is split"));
                sections.append(section);
            }
        }
        const QStringList order = DayGroups().getOrderedGroups();
        QStringList expected = order;
        // Groups without mail are dropped, so the comparison is about order alone and does not
        // demand that each group has messages.
        expected.removeIf([&sections](const QString &group) { return !sections.contains(group); });
        QCOMPARE(sections, expected);
        // Keeps the comparison above from passing on a mailbox with too few sections: these four
        // must be present in the sample.
        for (const QString &group : {DayGroups::pinned, DayGroups::today, DayGroups::yesterday, DayGroups::older})
            QVERIFY2(sections.contains(group), qPrintable(group));

        // Every section's header is drawn above its first row, in the secondary text colour.
        QQuickItem *view = list();
        for (const QString &section : std::as_const(sections)) {
            int first = 0;
            // Needs no upper bound, because the section was read from these same rows and so must
            // turn up.
            while (rows().data(rows().index(first), EmailListModel::SectionRole).toString() != section)
                ++first;
            QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, first), Q_ARG(int, 1));
            QQuickItem *firstRow = rowItem(rows().idAt(first));
            QVERIFY(firstRow);
            // Row and header are compared in the view's content coordinates: the header's bottom
            // edge must meet the row's top within a pixel. Headers are searched again on each try
            // because the view makes and moves them as it scrolls.
            const auto headerAboveFirstRow = [&] {
                const QList<QQuickItem *> headers = findItems(view, QStringLiteral("sectionHeader"));
                return std::any_of(headers.cbegin(), headers.cend(), [&](QQuickItem *header) {
                    return header->isVisible() && header->property("text").toString() == section
                        && qAbs(header->y() + header->height() - firstRow->y()) < 1
                        // The secondary grey is too faint on the dark list: the nearest readable role.
                        && header->property("color").value<QColor>() == QColor::fromRgba(AppTheme::dark.dividerColor);
                });
            };
            QTRY_VERIFY2(headerAboveFirstRow(), qPrintable(section));
        }
    }

    // The window does not wait for the local store: with its opening held on the worker thread,
    // the mailbox page and its (empty, loading) list are shown and drawn; once it is let go, the
    // list fills with the stored mail.
    void theMailboxShowsWhileTheStoreOpens()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        // Declared ahead of the start because the hook passed below refers to it, and it must
        // still exist when the hook runs.
        StoreOpeningHold opening;
        // Calls the harness function and not the member of the same name: the member waits for row
        // items, and none can appear while the store is held.
        QVERIFY(::startWithSampleMailbox(m_shell, *m_base, QSize(1400, 900), [&opening] { opening.hold(); }));

        // First makes sure that the opening really is held. Without this the checks below could
        // run before the store is touched at all and would prove nothing about waiting.
        QTRY_VERIFY(opening.isHolding());
        QVERIFY(mail().isLoading());
        QTRY_VERIFY(list() != nullptr);
        QCOMPARE(rows().rowCount(), 0);
        QVERIFY(drawsAFrame(m_shell->window()));
        // Asked a second time after the frame, to show that loading was still going on while the
        // window drew and had not ended in between.
        QVERIFY(mail().isLoading());

        // Only from here on can rows arrive; the waits below follow them from the model to the
        // drawn items and on to the end of loading.
        opening.letGo();
        QTRY_VERIFY(rows().rowCount() > 0);
        QTRY_VERIFY(!findItems(list(), QStringLiteral("emailPreview")).isEmpty());
        // The load reports its end once the rows are in, at a later turn of the event loop.
        QTRY_VERIFY(!mail().isLoading());
    }

    void clickingARowOpensItAndMarksItRead()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        // Starts from an unread message, since only there can opening be seen to remove the tag
        // and to send the request for it.
        const int row = firstRowWhere([](const QStringList &tags) { return tags.contains(EmailTags::unread); });
        QVERIFY(row >= 0);
        const QString id = rows().idAt(row);
        QQuickItem *item = rowItem(id);
        QVERIFY(findItem(item, QStringLiteral("emailTags")));
        // Reads the tags as drawn, looking the row up again on each call, so the wait below sees
        // the row change and not just the model.
        const auto shownTags = [&] {
            QStringList texts;
            for (QQuickItem *tag : findItems(rowItem(id), QStringLiteral("emailTag")))
                texts.append(tag->property("text").toString());
            return texts;
        };
        QVERIFY(shownTags().contains(u"UNREAD"));
        // Puts the page into composing first, so that the check after the click shows that opening
        // a message ends it.
        mail().setIsComposeSelected(true);
        const qsizetype before = requestCount();

        clickItem(findItem(item, QStringLiteral("emailPreviewFace")));
        QTRY_COMPARE(mail().selectedEmailId(), id);
        QVERIFY(!mail().isComposeSelected());
        QTRY_VERIFY(requestsSince(before).contains(u"PUT /email/" + id + u"/remove-tag"));
        QTRY_VERIFY(!shownTags().contains(u"UNREAD"));
        QVERIFY(findItem(rowItem(id), QStringLiteral("selectionBar"))->isVisible());
        // Wide: no page of its own.
        QCOMPARE(m_shell->world().router().currentRoute(), QStringLiteral("/emails"));
    }

    void pinBySwipeMovesTheRowToPinned()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        // Any row without the tag will do. The id is kept because the row number changes as soon
        // as the message moves to the pinned section.
        const int row = firstRowWhere([](const QStringList &tags) { return !tags.contains(EmailTags::pinned); });
        const QString id = rows().idAt(row);
        // Makes sure the message does not start out in the pinned section; otherwise the later
        // comparison would hold without anything having moved.
        QVERIFY(rows().data(rows().index(row), EmailListModel::SectionRole).toString() != DayGroups::pinned);
        const qsizetype before = requestCount();

        // A row at rest makes neither pane.
        QVERIFY(!findItem(rowItem(id), QStringLiteral("paneLabel")));
        // Negative, so the face slides towards the start and uncovers the end pane, where Pin is.
        dragRow(rowItem(id), -150);
        QTRY_VERIFY(findItem(rowItem(id), QStringLiteral("endPane"))->isVisible());
        QCOMPARE(paneLabel(id, "endPane"), QStringLiteral("Pin"));
        QVERIFY(!findItem(rowItem(id), QStringLiteral("startPane"))->isVisible());
        clickItem(findItem(rowItem(id), QStringLiteral("endPane")));

        // The row number is asked for again from the id on every try, because pinning moves the
        // message to another row.
        QTRY_COMPARE(rows().data(rows().index(rows().rowOf(id)), EmailListModel::SectionRole).toString(), DayGroups::pinned);
        QTRY_VERIFY(requestsSince(before).contains(u"PUT /email/pin/" + id));
        QTRY_COMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::emailPinned});
        // The pane closed with the press, and went with it; opened again, it offers "Unpin".
        QTRY_VERIFY(!findItem(rowItem(id), QStringLiteral("endPane"))->isVisible());
        QTRY_VERIFY(!findItem(rowItem(id), QStringLiteral("paneLabel")));
        dragRow(rowItem(id), -150);
        QTRY_VERIFY(findItem(rowItem(id), QStringLiteral("endPane"))->isVisible());
        QCOMPARE(paneLabel(id, "endPane"), QStringLiteral("Unpin"));
    }

    // One pane open at a time, and none once the list scrolls.
    void openPanesCloseOnAnotherSwipeAndOnScrolling()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        const QString first = rows().idAt(0);
        const QString second = rows().idAt(1);
        const auto faceX = [this](const QString &id) { return face(id)->x(); };

        // The two rows are swiped in opposite directions, so the sign of each face's x shows which
        // pane is open and 0 shows that it has closed.
        dragRow(rowItem(first), -150);
        QTRY_VERIFY(faceX(first) < 0);
        dragRow(rowItem(second), 150);
        QTRY_VERIFY(faceX(second) > 0);
        QTRY_COMPARE(faceX(first), 0.0);

        // A drag up the list scrolls it.
        QQuickWindow *window = m_shell->window();
        QQuickItem *view = list();
        // Starts 40 above the bottom edge of the list. The ten moves of 30 carry the pointer 300
        // up, a vertical drag that the list takes as scrolling and not as a swipe.
        QPoint point = view->mapToScene(QPointF(view->width() / 2, view->height() - 40)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, point);
        for (int step = 0; step < 10; ++step) {
            point.ry() -= 30;
            QTest::mouseMove(window, point);
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, point);
        // Checked before faceX is called again: that helper positions the list on the row by
        // itself, so contentY read afterwards would no longer tell what the drag did.
        QTRY_VERIFY(view->property("contentY").toDouble() > 0);
        QTRY_COMPARE(faceX(second), 0.0);
        // Opening and closing panes must not run their actions; a notice here would mean that a
        // swipe had trashed or pinned something.
        QVERIFY(m_shell->world().noticeTexts().isEmpty());
    }

    // Every folder alike: Sent too offers the way back, though no call moves a message back there
    // on the server.
    void trashBySwipeAndUndo_data()
    {
        QTest::addColumn<bool>("fullSwipe");
        QTest::addColumn<bool>("fromSent");
        QTest::newRow("pane's Trash pressed") << false << false;
        QTest::newRow("swiped away") << true << false;
        QTest::newRow("from Sent, pane's Trash pressed") << false << true;
    }

    void trashBySwipeAndUndo()
    {
        QFETCH(bool, fullSwipe);
        QFETCH(bool, fromSent);
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        // Changing the folder refills the list, so the wait for rows below also covers the switch.
        // The server log is counted only after that.
        if (fromSent)
            mail().setSelectedEmailMenu(SelectedEmailMenu::sent);
        QTRY_VERIFY(rows().rowCount() > 0);
        const int row = firstRowWhere([](const QStringList &tags) { return !tags.contains(EmailTags::pinned); });
        const QString id = rows().idAt(row);
        // Copied before the swipe, because the message's tags change when it is trashed and the
        // undo is measured against these.
        const QStringList tagsBefore = tagsOf(id);
        const qsizetype before = requestCount();
        keepNotices();

        QVERIFY(useStartPane(id, fullSwipe, QStringLiteral("Trash")));
        // Waits for the row to leave before looking at the request and the notice, as the list
        // need not have changed yet when the mouse is released.
        QTRY_COMPARE(rows().rowOf(id), -1);
        QTRY_VERIFY(requestsSince(before).contains(u"PUT /email/trash/" + id));
        QTRY_COMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::emailTrashed});

        QTRY_VERIFY(noticeAction());
        QCOMPARE(noticeAction()->property("text").toString(), QStringLiteral("Undo"));
        clickItem(noticeAction());
        QTRY_VERIFY(rows().rowOf(id) >= 0);
        QCOMPARE(tagsOf(id), tagsBefore); // "UNREAD", "REPLY" and the rest as they were
        // The request is expected only for a message from the inbox folder; for one from Sent the
        // return to the list and the old tags are the whole check.
        if (!fromSent)
            QTRY_VERIFY(requestsSince(before).contains(u"PUT /email/move/inbox/" + id));
        // Back whole: the row is drawn at its full height again.
        QTRY_COMPARE(rowItem(id)->height(), 135.0);
    }

    void deleteFromTrashIsForGood_data()
    {
        QTest::addColumn<bool>("fullSwipe");
        QTest::newRow("pane's Delete pressed") << false;
        QTest::newRow("swiped away") << true;
    }

    void deleteFromTrashIsForGood()
    {
        QFETCH(bool, fullSwipe);
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        mail().setSelectedEmailMenu(SelectedEmailMenu::trash);
        QTRY_VERIFY(rows().rowCount() > 0);
        const QString id = rows().idAt(0);
        // The folder's rows can be in the model before the view has made items for them, and the
        // drags below need an item.
        QTRY_VERIFY(rowItem(id));
        const qsizetype before = requestCount();

        // Only the start pane, "Delete".
        // Without an end pane the face never moves that way, so there is nothing to wait for.
        dragRow(rowItem(id), -150);
        QVERIFY(!findItem(rowItem(id), QStringLiteral("endPane"))->isVisible());
        QCOMPARE(findItem(rowItem(id), QStringLiteral("emailPreviewFace"))->x(), 0.0);

        QVERIFY(useStartPane(id, fullSwipe, QStringLiteral("Delete")));
        QTRY_COMPARE(rows().rowOf(id), -1);
        // Stronger than the missing row: a message that merely left the folder can still be found
        // by id, a deleted one cannot.
        QVERIFY(!rows().find(id));
        QTRY_VERIFY(requestsSince(before).contains(u"DELETE /email/delete/" + id));
        QTRY_COMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::emailDeleted});
        // No way back.
        QVERIFY(!NoticeQueue::instance().hasAction());
    }

    void theShownListTakesTheKeyboard()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        QTRY_VERIFY(list()->hasActiveFocus());
        // No click and no selection beforehand, so the step starts from -1 and must select row 0.
        // That works only if the list took the keyboard by itself when it appeared.
        key(Qt::Key_Down);
        QTRY_COMPARE(mail().selectedEmailId(), rows().idAt(0));
    }

    // The arrangement swapped while the list holds the keyboard (the window crossing the
    // breakpoint, as it does when sign-in widens it): the new list takes the keyboard and the
    // window never points at the destroyed one (it crashed at the next frame).
    void theKeyboardFollowsTheListAcrossArrangements()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(800, 1000)));
        QQuickWindow *window = m_shell->window();
        // Started at 800 wide, so each of these sizes crosses the breakpoint in turn: narrow to
        // wide, back to narrow, and wide again.
        for (const QSize size : {QSize(1400, 900), QSize(800, 1000), QSize(1450, 800)}) {
            // After the resize this pointer is only compared, never followed, because the item it
            // names may have been destroyed by then.
            QQuickItem *before = list();
            QTRY_VERIFY(before && before->hasActiveFocus());
            window->resize(size);
            // The order matters: list() can be null while the arrangements change over, so it is
            // tested before it is compared and asked for its focus.
            QTRY_VERIFY(list() && list() != before && list()->hasActiveFocus());
            QVERIFY(!window->grabWindow().isNull()); // a frame: polish and draw with the new focus
        }
    }

    void keysWorkTheListWhereverTheKeyboardIs_data()
    {
        QTest::addColumn<int>("before");
        QTest::newRow("the page just shown") << int(Before::Shown);
        QTest::newRow("a folder button clicked") << int(Before::MenuButton);
        QTest::newRow("a dialog opened and closed") << int(Before::Dialog);
        QTest::newRow("a notice's Undo pressed") << int(Before::Undo);
        QTest::newRow("a message sent") << int(Before::Send);
    }

    // No row clicked, the keyboard wherever the last step left it: the keys work the list. A
    // dialog holds them back while it is open; a text field takes the letters as text.
    void keysWorkTheListWhereverTheKeyboardIs()
    {
        QFETCH(int, before);
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        keepNotices();

        // Each case leaves the keyboard in a different place and waits until its step has
        // finished; the part after the switch is the same for all of them.
        switch (Before(before)) {
        case Before::Shown:
            break;
        case Before::MenuButton: {
            QQuickItem *inbox = shown(QStringLiteral("menuEntryInbox"));
            QVERIFY(inbox);
            clickItem(inbox);
            QTRY_VERIFY(inbox->hasActiveFocus());
            break;
        }
        case Before::Dialog:
            clickItem(shown(QStringLiteral("accountSwitcher")));
            QTRY_VERIFY(shown(QStringLiteral("addAccountButton")));
            clickItem(shown(QStringLiteral("addAccountButton")));
            QTRY_VERIFY(shown(QStringLiteral("importButtons")));
            // J and E would select and archive if they got through the dialog. The cursor id is
            // still empty afterwards, so neither reached the list.
            key(Qt::Key_J);
            key(Qt::Key_E);
            QCOMPARE(mailbox()->cursorId(), QString());
            clickItem(shown(QStringLiteral("importDialogClose")));
            QTRY_VERIFY(!shown(QStringLiteral("importDialogContent")));
            break;
        case Before::Undo: {
            const QString id = rows().idAt(1);
            QVERIFY(useStartPane(id, false, QStringLiteral("Trash")));
            QTRY_VERIFY(noticeAction());
            // Done (the server has answered), the take-back closes the open message, as every
            // move does: only then is the message that J opens sure to stay open.
            QSignalSpy takenBack(&mail(), &EmailService::update);
            clickItem(noticeAction());
            QTRY_VERIFY(rows().rowOf(id) >= 0);
            QTRY_VERIFY(!noticeAction());
            QTRY_VERIFY(!takenBack.isEmpty());
            break;
        }
        case Before::Send:
            clickItem(shown(QStringLiteral("menuComposeButton")));
            QTRY_VERIFY(shown(QStringLiteral("composePane")));
            // The address starts with j, e and p, which are the list's keys for next, archive and
            // pin. If any of them went past the field, the list's cursor would no longer be empty
            // in the check below.
            typeInto(findItem(shown(QStringLiteral("composeTo")), QStringLiteral("inputField")),
                     QStringLiteral("jep@example.com"));
            QCOMPARE(mailbox()->cursorId(), QString());
            clickItem(shown(QStringLiteral("composeSend")));
            QTRY_COMPARE(NoticeQueue::instance().current().text, notice_texts::emailSent);
            // The next key must not arrive while the compose pane is still up, since its text
            // fields take letters as text.
            QTRY_VERIFY(!shown(QStringLiteral("composePane")));
            break;
        }

        // -1 when nothing is selected, in which case stepRow gives row 0. Working the expected row
        // out with the same rule lets one check serve every starting point, whatever the case
        // above left selected.
        const int from = rows().rowOf(mail().selectedEmailId());
        const QString next = rows().idAt(MailboxState::stepRow(from, rows().rowCount(), Command::Next));
        key(Qt::Key_J);
        QTRY_COMPARE(mail().selectedEmailId(), next);
        // From then on the list has the keyboard: its cursor shows, Return would open.
        QTRY_VERIFY(list()->hasActiveFocus());
        QTRY_VERIFY(rowItem(next) && rowItem(next)->property("keyboardCurrent").toBool());

        qsizetype sent = requestCount();
        key(Qt::Key_E);
        QTRY_VERIFY(requestsSince(sent).contains(u"PUT /email/archive/" + next));
        // Waits for the selection to move on to another message. Which one it is does not matter
        // here, so it is read afterwards instead of being predicted.
        QTRY_VERIFY(mail().selectedEmailId() != next && !mail().selectedEmailId().isEmpty());
        const QString taken = mail().selectedEmailId();
        // Read before the key is pressed, because P flips the tag and the expected request depends
        // on the state before it.
        const bool wasPinned = tagsOf(taken).contains(EmailTags::pinned);
        sent = requestCount();
        key(Qt::Key_P);
        QTRY_VERIFY(requestsSince(sent).contains((wasPinned ? u"PUT /email/unpin/" : u"PUT /email/pin/") + taken));

        // The cursor shows where the keys act, also while a button has the keyboard; not while a
        // field takes the letters.
        shown(QStringLiteral("menuEntryInbox"))->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(rowItem(taken)->property("keyboardCurrent").toBool());
        // The search field now has the keyboard, so letters would be typed and not act on a row;
        // the cursor must not suggest otherwise.
        clickItem(shown(QStringLiteral("listSearch")));
        QTRY_VERIFY(!rowItem(taken)->property("keyboardCurrent").toBool());
    }

    void keysMoveTheSelectionAndAct()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        focusListByClick();
        keepNotices();
        const int count = rows().rowCount();

        key(Qt::Key_Down);
        QTRY_COMPARE(mail().selectedEmailId(), rows().idAt(1));
        key(Qt::Key_J);
        QTRY_COMPARE(mail().selectedEmailId(), rows().idAt(2));
        key(Qt::Key_Up);
        QTRY_COMPARE(mail().selectedEmailId(), rows().idAt(1));
        key(Qt::Key_End);
        QTRY_COMPARE(mail().selectedEmailId(), rows().idAt(count - 1));
        // The selected row is scrolled into sight.
        QQuickItem *view = list();
        // Subtracting contentY turns the item's place in the content into its place in the
        // viewport: y 2700 with contentY 2000 is 700 from the top, and a height of 135 ends at
        // 835. A pixel of rounding is allowed at both edges. It does not use rowItem(), which
        // would scroll the row into view itself and make the check pass by its own doing.
        const auto inSight = [view](const QString &id) {
            const QList<QQuickItem *> items = findItems(view, QStringLiteral("emailPreview"));
            return std::any_of(items.cbegin(), items.cend(), [&](QQuickItem *item) {
                const double top = item->y() - view->property("contentY").toDouble();
                return item->property("emailId").toString() == id && item->isVisible() && top >= -1
                    && top + item->height() <= view->height() + 1;
            });
        };
        QTRY_VERIFY(inSight(rows().idAt(count - 1)));
        key(Qt::Key_Home);
        QTRY_COMPARE(mail().selectedEmailId(), rows().idAt(0));
        QTRY_VERIFY(inSight(rows().idAt(0)));

        // E archives; the next message takes the row and opens.
        const QString archived = rows().idAt(0);
        // Read before the key, because archiving moves this message up to row 0 and its old row
        // number then names another one.
        const QString next = rows().idAt(1);
        qsizetype before = requestCount();
        key(Qt::Key_E);
        QTRY_VERIFY(requestsSince(before).contains(u"PUT /email/archive/" + archived));
        QTRY_COMPARE(mail().selectedEmailId(), next);
        QCOMPARE(rows().idAt(0), next);
        // The message is no longer listed but can still be found, and ARCHIVED has replaced its
        // other tags instead of joining them.
        QCOMPARE(tagsOf(archived), QStringList{QStringLiteral("ARCHIVED")});
        QTRY_COMPARE(NoticeQueue::instance().current().text, notice_texts::emailArchived);
        QVERIFY(NoticeQueue::instance().hasAction());
        // Emptied so that the next wait on current() cannot be satisfied or delayed by the notice
        // of this action.
        NoticeQueue::instance().clear();

        // P pins or unpins the selected message; it keeps the selection wherever it goes.
        const bool wasPinned = tagsOf(next).contains(EmailTags::pinned);
        before = requestCount();
        key(Qt::Key_P);
        QTRY_VERIFY(requestsSince(before).contains((wasPinned ? u"PUT /email/unpin/" : u"PUT /email/pin/") + next));
        // The tag must flip from whatever it was, so the test does not depend on whether the
        // sample has this message pinned.
        QTRY_COMPARE(tagsOf(next).contains(EmailTags::pinned), !wasPinned);
        QCOMPARE(mail().selectedEmailId(), next);
        QTRY_VERIFY(inSight(next));
        QTRY_COMPARE(NoticeQueue::instance().current().text, wasPinned ? notice_texts::emailUnpinned : notice_texts::emailPinned);
        NoticeQueue::instance().clear();

        // Delete trashes it, and Ctrl+Z takes that back, also once the notice has gone.
        const int row = rows().rowOf(next);
        const QStringList tagsBefore = tagsOf(next);
        before = requestCount();
        key(Qt::Key_Delete);
        QTRY_VERIFY(requestsSince(before).contains(u"PUT /email/trash/" + next));
        // idAt(row) is read again on each try: once the message has gone, it names the one that
        // moved up into the same row.
        QTRY_COMPARE(mail().selectedEmailId(), rows().idAt(row));
        QTRY_COMPARE(NoticeQueue::instance().current().text, notice_texts::emailTrashed);
        QVERIFY(NoticeQueue::instance().hasAction());
        // Dismissed, not cleared: the notice goes as if it had been closed, but its action has to
        // stay available to Ctrl+Z, which is what the next lines prove.
        NoticeQueue::instance().dismiss();
        QTRY_VERIFY(!NoticeQueue::instance().isActive());
        key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY(requestsSince(before).contains(u"PUT /email/move/inbox/" + next));
        QTRY_VERIFY(rows().rowOf(next) >= 0);
        QCOMPARE(tagsOf(next), tagsBefore);
        // The take-back can be used once only; with it spent, another Ctrl+Z has nothing to act
        // on.
        QVERIFY(!NoticeQueue::instance().hasLatestAction());
    }

    void refusedActionsBringTheRowBack_data()
    {
        QTest::addColumn<int>("key"); // 0: the row swiped away
        QTest::newRow("E archives") << int(Qt::Key_E);
        QTest::newRow("Delete trashes") << int(Qt::Key_Delete);
        QTest::newRow("P pins or unpins") << int(Qt::Key_P);
        QTest::newRow("swiped away") << 0;
    }

    // The server refuses: the row is back where it was with its tags, still open and under the
    // cursor, and the notice is the error, with no "Undo".
    void refusedActionsBringTheRowBack()
    {
        QFETCH(int, key);
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        focusListByClick();
        keepNotices();
        const QString id = rows().idAt(0);
        QTRY_VERIFY(!tagsOf(id).contains(EmailTags::unread)); // opened: read, its request answered
        const QStringList tags = tagsOf(id);
        const int count = rows().rowCount();
        // Set only after the program has started and the request for reading the message has been
        // answered, so that just the action under test is refused.
        DevServer::configure({{QStringLiteral("failStatus"), 500}});
        // A guard, because a failing check returns from the function early. The server serves the
        // tests that follow too, and would go on refusing their requests if the setting were left.
        const auto healthy = qScopeGuard([] { DevServer::configure({{QStringLiteral("failStatus"), QJsonValue()}}); });
        const qsizetype before = requestCount();

        if (key)
            this->key(Qt::Key(key));
        else
            QVERIFY(useStartPane(id, true, QStringLiteral("Trash")));
        // The error notice comes once the refusal has been dealt with, so the checks below can
        // look at the restored state without waiting.
        QTRY_COMPARE(m_shell->world().noticeTexts(), QStringList{notice_texts::somethingWentWrong});
        const QStringList sent = requestsSince(before);
        // Exactly one request: the refused action is neither tried again nor followed by a second
        // call to put things right on the server.
        QCOMPARE(sent.size(), 1);
        // The start and the end of the path are enough to cover archive, trash, pin and unpin with
        // one check, as they differ only in the part between.
        QVERIFY2(sent.first().startsWith(u"PUT /email/") && sent.first().endsWith(id), qPrintable(sent.first()));
        QVERIFY(!NoticeQueue::instance().hasAction());
        QCOMPARE(rows().rowOf(id), 0);
        QCOMPARE(rows().rowCount(), count);
        QCOMPARE(tagsOf(id), tags);
        QCOMPARE(mail().selectedEmailId(), id);
        // The swipe is done with the mouse, so the list is given the keyboard here; the cursor
        // checked next shows only while the keys act on the list.
        if (!key)
            list()->forceActiveFocus();
        QTRY_VERIFY(rowItem(id) && rowItem(id)->property("keyboardCurrent").toBool());
        QTRY_COMPARE(rowItem(id)->height(), 135.0);
    }

    void searchKeysAndTheShortcutsDialog_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("/") << int(Qt::Key_Slash) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+F") << int(Qt::Key_F) << int(Qt::ControlModifier);
    }

    void searchKeysAndTheShortcutsDialog()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(1400, 900)));
        focusListByClick();
        QQuickItem *search = visibleItem(m_shell->currentPage(), QStringLiteral("listSearch"));
        QVERIFY(search);

        QTest::keyClick(m_shell->window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(search->hasActiveFocus());
        // Typed keys go to the field now, not to the list.
        const QString selected = mail().selectedEmailId();
        // On the list these two letters would move the cursor down and up; here they must end up
        // as the text "jk" and leave the selection alone.
        QTest::keyClick(m_shell->window(), 'j');
        QTest::keyClick(m_shell->window(), 'k');
        QTRY_COMPARE(search->property("text").toString(), QStringLiteral("jk"));
        QCOMPARE(mail().selectedEmailId(), selected);
        // `this->` is needed because the fetched variable `key` hides the method of the same name.
        this->key(Qt::Key_Escape);
        QTRY_VERIFY(list()->hasActiveFocus());

        QTest::keyClick(m_shell->window(), '?');
        QQuickItem *popup = nullptr;
        // The second pair of parentheses marks the assignment inside the condition as intended; it
        // also keeps the first line found for each try.
        QTRY_VERIFY((popup = visibleItem(m_shell->window()->contentItem(), QStringLiteral("shortcutLine"))));
        // The dialog must show as many lines as the state lists shortcuts, so an entry that is
        // left out or drawn twice is noticed.
        QCOMPARE(findItems(m_shell->window()->contentItem(), QStringLiteral("shortcutLine")).size(),
                 MailboxState::shortcuts().size());
        this->key(Qt::Key_Escape);
        QTRY_VERIFY(!visibleItem(m_shell->window()->contentItem(), QStringLiteral("shortcutLine")));
        QTRY_VERIFY(list()->hasActiveFocus());
    }

    void narrowClickOpensTheMessagesPage()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(800, 1000)));
        Router &router = m_shell->world().router();
        const QString id = rows().idAt(1);
        // Row 1 is clicked, so that the Down pressed later has a known target, row 2, and cannot
        // be mistaken for a start from the top.
        clickItem(face(id));
        QTRY_COMPARE(router.currentRoute(), u"/emails/" + id);
        QTRY_COMPARE(mail().selectedEmailId(), id);
        QTRY_VERIFY(!m_shell->currentPage()->property("busy").toBool());
        // Under the message's page the list leaves the keys alone.
        QQuickItem *pages = findItem(m_shell->window()->contentItem(), QStringLiteral("pages"));
        // Waits for the change of pages to finish, so the key is pressed when the message's page
        // is fully in place and the list is hidden under it.
        QTRY_VERIFY(!pages->property("busy").toBool());
        key(Qt::Key_J);
        // Read through mailbox(), which also finds the hidden list. A J that had got through would
        // have moved the cursor to row 2.
        QCOMPARE(mailbox()->cursorId(), id);

        router.back();
        QTRY_COMPARE(router.currentRoute(), QStringLiteral("/emails"));
        QTRY_VERIFY(list() && list()->isVisible());
        QTRY_VERIFY(findItem(rowItem(id), QStringLiteral("selectionBar"))->isVisible());

        // Back on the list, the keys work it again: they move the selection without leaving the
        // list; Return opens the page.
        QTRY_VERIFY(list()->hasActiveFocus());
        // Selects without opening: in the narrow arrangement a click changes the route, while a
        // step with the keys must leave it at the list until Return is pressed.
        key(Qt::Key_Down);
        QTRY_COMPARE(mail().selectedEmailId(), rows().idAt(2));
        QCOMPARE(router.currentRoute(), QStringLiteral("/emails"));
        key(Qt::Key_Return);
        QTRY_COMPARE(router.currentRoute(), u"/emails/" + rows().idAt(2));
    }

    // On a phone the folder tabs swipe too: a sideways drag that starts on a row opens the row's
    // pane, one that starts elsewhere still changes the tab.
    void rowSwipesDoNotSwitchFolderTabs()
    {
        if (!m_base)
            QSKIP("the development server fixture is not running");
        QVERIFY(startWithSampleMailbox(QSize(800, 1000)));
        QQuickItem *contents = visibleItem(m_shell->currentPage(), QStringLiteral("inboxTabContents"));
        QVERIFY(contents);
        const QString id = rows().idAt(1);

        dragRow(rowItem(id), -200);
        QTRY_VERIFY(findItem(rowItem(id), QStringLiteral("endPane"))->isVisible());
        // A drag the tabs had taken would still be moving them towards the next tab.
        QQuickItem *tabs = contents->property("contentItem").value<QQuickItem *>();
        // Waited for before the index is compared, since a tab change under way would not show in
        // currentIndex with certainty until the movement ends.
        QTRY_VERIFY(!tabs->property("moving").toBool());
        QCOMPARE(contents->property("currentIndex").toInt(), 0);
        // Back most of the way: the pane closes.
        dragRow(rowItem(id), int(rowItem(id)->width() * 0.4));
        QTRY_COMPARE(findItem(rowItem(id), QStringLiteral("emailPreviewFace"))->x(), 0.0);

        // A section header lies inside the list but is not a row, so a sideways drag that begins
        // on it has no pane to open and is left to the tabs.
        QQuickItem *header = visibleItem(list(), QStringLiteral("sectionHeader"));
        QVERIFY(header);
        // Pressed near the far edge so that 400 to the left stays on the window: on a header 700
        // wide the drag runs from 630 to 230.
        dragRow(header, -400, 0.9);
        QTRY_COMPARE(contents->property("currentIndex").toInt(), 1);
    }
};

// Gives the rest of the program a plain function to call, so the test class can stay in this
// source. Because the Q_OBJECT class is declared here and not in a header, its generated code has
// to be included at the end.
int runEmailListTests(int argc, char **argv)
{
    return runTests<TestEmailList>(argc, argv);
}

#include "TestEmailList.moc"
