/*
 * Tests the folder menu, the account switcher and the mail search on two levels. The state classes
 * are first exercised on the bare services, through startServices(), and then the same behaviour
 * is checked in the running program with start(), by clicks, keys and drawn colours. Both levels
 * share the small fixed mailbox built here, whose ids, subjects and unread tags the expected rows
 * and counts are derived from. Choices pass from the menu state to the email service, which
 * filters the list model the tests read back. Searches finish asynchronously, so tests wait until
 * they are no longer busy before the shell ends.
 */
#include "ShellHarness.h"

#include "domain/email/Email.h"
#include "domain/email/EmailListModel.h"
#include "domain/email/EmailService.h"
#include "domain/email/SearchIndex.h"
#include "domain/system/HiveService.h"
#include "domain/user/services/SessionService.h"
#include "domain/user/services/UserService.h"
#include "platform/registry/ServiceRegistry.h"
#include "ui/pages/email/components/email_vertical_menu/DesktopEmailMainMenuState.h"
#include "ui/pages/email/components/email_vertical_menu/EmailVerticalMenuState.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/MailSearchState.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>

namespace {

using Role = EmailVerticalMenuState::Role;

// Looked up at each call instead of being kept, because every test builds its own shell and a
// reference from an earlier one would be stale.
EmailService &emailService()
{
    return ServiceRegistry::instance().find<EmailService>();
}

// The model the program's list shows. Its rows are the messages left by folder and search, while
// mailboxSize() counts the whole mailbox, and several tests rely on that difference.
EmailListModel &mailList()
{
    return *emailService().emailModel();
}

// Starts from Email::empty() so that fields not set here have defined values. The messages share
// one date unless a test changes it, so tests that compare several rows either sort the ids or set
// a date.
std::shared_ptr<Email> message(const QString &id, const QString &subject, const QStringList &tags)
{
    auto email = std::make_shared<Email>(Email::empty());
    email->id = id;
    email->subject = subject;
    // Holds none of the letters the tests type.
    email->receivedFrom = QStringLiteral("n@q.test");
    email->receivedDate = QStringLiteral("2024-05-01T10:00:00Z");
    email->tags = tags;
    return email;
}

// Four inbox messages typed "alph" narrows one letter at a time, and one message in every
// other folder. Unread: inbox 2, sent 1, spam 1.
QList<std::shared_ptr<Email>> mailbox()
{
    // Gives a message its folder tag and, if asked, the UNREAD tag. The menu's counts come from
    // messages that carry both.
    const auto tags = [](const char *folder, bool unread = false) {
        QStringList list{QString::fromLatin1(folder)};
        if (unread)
            list.append(QStringLiteral("UNREAD"));
        return list;
    };
    return {
        message(QStringLiteral("i1"), QStringLiteral("Alpha report"), tags("INBOX", true)),
        message(QStringLiteral("i2"), QStringLiteral("Alps trip"), tags("INBOX", true)),
        message(QStringLiteral("i3"), QStringLiteral("Altitude"), tags("INBOX")),
        message(QStringLiteral("i4"), QStringLiteral("Beta"), tags("INBOX")),
        message(QStringLiteral("d1"), QStringLiteral("Note"), tags("DRAFT")),
        message(QStringLiteral("s1"), QStringLiteral("Alpha reply"), tags("SENT", true)),
        message(QStringLiteral("t1"), QStringLiteral("Alpha old"), tags("TRASH")),
        message(QStringLiteral("p1"), QStringLiteral("Prize"), tags("SPAM", true)),
        message(QStringLiteral("a1"), QStringLiteral("Kept"), tags("ARCHIVED")),
    };
}

// The ids the list shows, in order.
QStringList listedIds()
{
    // Reads through the model's rows, so messages hidden by the folder or the search are left out.
    QStringList ids;
    for (int row = 0; row < mailList().rowCount(); ++row)
        ids.append(mailList().idAt(row));
    return ids;
}

// A missing item gives an invalid colour, which equals none of the expected ones. The comparison
// then fails with a message instead of a null access.
QColor colorOf(QQuickItem *item)
{
    return item ? item->property("color").value<QColor>() : QColor();
}

// Takes a pointer to a member of the theme, so a test can name a role such as &AppTheme::iconColor
// and get its value from the dark variant.
QColor darkColor(quint32 AppTheme::*role)
{
    return QColor::fromRgba(AppTheme::dark.*role);
}

// Expected on the glyph of the chosen or hovered entry. Other glyphs have the theme's icon colour.
const QColor kPink = QColor::fromRgba(0xFFE91E63);
// The captions as a reader can read them on the dark menu: the plain one in the nearest readable
// grey, the chosen (or hovered) one in the nearest readable role apart from that grey. The glyphs
// keep the pink.
const QColor kCaption = QColor::fromRgba(AppTheme::dark.dividerColor);
const QColor kChosenCaption = QColor::fromRgba(AppTheme::dark.spareColor2);

// Types the text's characters one key at a time.
void typeText(QWindow *window, const QString &text)
{
    // toLatin1() limits this to Latin-1 text; another character would become a zero byte. Each key
    // is a change of its own in the field, so each one starts a search.
    for (const QChar character : text)
        QTest::keyClick(window, character.toLatin1());
}

} // namespace

// Lets the enum travel in a QVariant, which addColumn and QFETCH use for the data tables. It has
// to stand outside the unnamed namespace, since it specialises a Qt template at global scope.
Q_DECLARE_METATYPE(SelectedEmailMenu)

// The mailbox menu of the wide layout (account switcher, folder menu) and the search fields,
// their states alone and inside the program.
class TestMailboxMenuAndSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellWorld> m_shell;

    // The program on a stored session, with the test mailbox shown, at that size.
    QQuickWindow *start(QSize size = QSize(1400, 900), const QString &token = signedInToken())
    {
        m_shell = std::make_unique<ShellWorld>(token);
        QQuickWindow *window = m_shell->start(size);
        if (!window)
            return nullptr;
        // Replaces whatever the start loaded with the fixed mailbox, then emits update so that the
        // page is built again for a mailbox that has mail.
        mailList().replace(mailbox());
        Q_EMIT emailService().update();
        // The wide menu's columns place their items at the next frame.
        if (size.width() > 1024
            && !QTest::qWaitFor(
                [this] {
                    // Archive is the last entry, so once it has a y above 0 the column has been
                    // laid out. Clicking earlier could hit entries that still lie on top of each
                    // other at 0. Narrow windows have no such menu, and the wait is left out for
                    // them.
                    QQuickItem *last = entry(QStringLiteral("Archive"));
                    return last && last->y() > 0;
                },
                kStateTimeoutMs))
            return nullptr;
        return window;
    }

    // The services alone, without views.
    void startServices(const QString &token = {})
    {
        // No window exists after this, so viewSearchState() finds no engine and cleanup() does not
        // wait. Tests that make their own MailSearchState wait for it themselves.
        m_shell = std::make_unique<ShellWorld>(token);
        m_shell->startServices();
    }

    // Searches the current page alone. Search fields are looked up through field() instead, which
    // starts from the window's content item.
    QQuickItem *shown(const QString &objectName) const { return visibleItem(m_shell->currentPage(), objectName); }
    // Entries are named after their caption, so "Inbox" finds the item "menuEntryInbox". Null
    // means that the entry is not visible, for instance while the group is collapsed.
    QQuickItem *entry(const QString &caption) const { return shown(QStringLiteral("menuEntry") + caption); }
    static QQuickItem *part(QQuickItem *item, const char *objectName)
    {
        return findItem(item, QString::fromLatin1(objectName));
    }

    // The search field of the list column or of the top bar, once shown.
    QQuickItem *field(const QString &objectName) const
    {
        QQuickItem *item = nullptr;
        // Waits and does not fail by itself: it returns null after kStateTimeoutMs, and callers
        // check the result before using it. The wait is needed after a resize, when the field is
        // created anew.
        if (QTest::qWaitFor([&] { return (item = visibleItem(m_shell->window()->contentItem(), objectName)) != nullptr; },
                            kStateTimeoutMs))
            return item;
        return nullptr;
    }

    // The views' search state, when views are shown.
    MailSearchState *viewSearchState() const
    {
        // The search state is a QML singleton, one for each engine, so it is reached through the
        // window's engine. Without a shell or a window the result is null.
        QQmlEngine *engine = m_shell && m_shell->window() ? qmlEngine(m_shell->window()) : nullptr;
        return engine ? engine->singletonInstance<MailSearchState *>(qmlTypeId("Ostrel", 1, 0, "MailSearchState")) : nullptr;
    }

    void openMessage(const QString &id)
    {
        // Sets the selection directly, without a click on the list. The check guards the tests
        // that follow: they look for the selection being cleared, which would prove nothing if no
        // message had been open.
        emailService().updateSelectedEmail(mailList().find(id));
        QCOMPARE(emailService().selectedEmailId(), id);
    }

    QObject *accountsPopup() const
    {
        // The pop-up is looked up as a plain QObject because a Popup is not an item of the scene.
        // Its state is read through properties such as "opened" and "visible".
        QQuickItem *menu = shown(QStringLiteral("mailboxMenu"));
        return menu ? menu->findChild<QObject *>(QStringLiteral("accountsPopup")) : nullptr;
    }

    // The addresses the account pop-up offers, and whether it offers the import first.
    QStringList offeredAccounts(bool *importFirst) const
    {
        // The pop-up's items hang under its contentItem, so the search starts there. The addresses
        // come back in the order in which they are offered, and the callers compare that order
        // too.
        auto *content = accountsPopup()->property("contentItem").value<QQuickItem *>();
        QStringList addresses;
        for (QQuickItem *text : findItems(content, QStringLiteral("accountEntryText")))
            addresses.append(text->property("text").toString());
        // The column's first entry, across its full width.
        const QList<QQuickItem *> entries = content->childItems();
        // Being first is not enough: the entry must also be visible, as wide as the column and
        // hold the add-account button. With no entries at all the flag becomes false.
        QQuickItem *first = entries.isEmpty() ? nullptr : entries.constFirst();
        *importFirst = first && first->objectName() == QLatin1String("accountsImport") && first->isVisible()
                       && first->width() == content->width() && findItem(first, QStringLiteral("addAccountButton"));
        return addresses;
    }

private Q_SLOTS:
    // The notice queue is shared by the whole run, so notices left by an earlier test are dropped
    // here.
    void init() { NoticeQueue::instance().clear(); }

    void cleanup()
    {
        // A search still running would complete after its world is gone.
        if (MailSearchState *search = viewSearchState())
            QTRY_VERIFY(!search->isBusy());
        // Comes after the wait for the search, because ending the shell destroys the services that
        // a finishing search reports to.
        const QStringList warnings = endShell(m_shell);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // ---- The folder menu's state

    void menuEntries_data()
    {
        // The table fixes the order of the entries as well as their content; the other tests refer
        // to rows by number, such as 2 for Sent and 5 for Archive.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("glyph");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<SelectedEmailMenu>("menu");
        QTest::newRow("Inbox") << 0 << 0xEAFA << QStringLiteral("Inbox") << SelectedEmailMenu::inbox;
        QTest::newRow("Draft") << 1 << 0xEAFB << QStringLiteral("Draft") << SelectedEmailMenu::draft;
        QTest::newRow("Sent") << 2 << 0xEACE << QStringLiteral("Sent") << SelectedEmailMenu::sent;
        QTest::newRow("Trash") << 3 << 0xEB39 << QStringLiteral("Trash") << SelectedEmailMenu::trash;
        QTest::newRow("Spam") << 4 << 0xEB73 << QStringLiteral("Spam") << SelectedEmailMenu::spam;
        QTest::newRow("Archive") << 5 << 0xE815 << QStringLiteral("Archive") << SelectedEmailMenu::archived;
    }

    void menuEntries()
    {
        QFETCH(int, row);
        QFETCH(int, glyph);
        QFETCH(QString, caption);
        QFETCH(SelectedEmailMenu, menu);
        startServices();
        EmailVerticalMenuState state(emailService());
        // The tester watches the model from here on and reports broken model rules as test
        // failures, so the tests need no such checks of their own.
        QAbstractItemModelTester tester(&state, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(state.rowCount(), 6);
        const QModelIndex index = state.index(row);
        QCOMPARE(index.data(Role::GlyphRole).toString(), QString(QChar(glyph)));
        QCOMPARE(index.data(Role::CaptionRole).toString(), caption);
        QCOMPARE(index.data(Role::MenuRole).toInt(), int(menu));
    }

    // The selection is the service's folder, for a menu that was there and for one made after.
    void selectionFollowsTheServiceFolder_data()
    {
        QTest::addColumn<SelectedEmailMenu>("folder");
        QTest::addColumn<int>("row");
        QTest::newRow("inbox") << SelectedEmailMenu::inbox << 0;
        QTest::newRow("draft") << SelectedEmailMenu::draft << 1;
        QTest::newRow("sent") << SelectedEmailMenu::sent << 2;
        QTest::newRow("trash") << SelectedEmailMenu::trash << 3;
        QTest::newRow("spam") << SelectedEmailMenu::spam << 4;
        QTest::newRow("archived") << SelectedEmailMenu::archived << 5;
        // A folder without a menu entry must leave no row selected. The index is then -1, and
        // handleIsSelected() has to be false for all six rows.
        QTest::newRow("lastHeading has no entry") << SelectedEmailMenu::lastHeading << -1;
    }

    void selectionFollowsTheServiceFolder()
    {
        QFETCH(SelectedEmailMenu, folder);
        QFETCH(int, row);
        startServices();
        EmailVerticalMenuState existing(emailService());
        QAbstractItemModelTester tester(&existing, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Created before the folder changes, so that it records the redraws of the existing menu.
        // The menu created later has its own model and does not add to it.
        QSignalSpy changedRows(&existing, &QAbstractItemModel::dataChanged);
        QCOMPARE(existing.selectedChildIndex(), 0);

        // The change is made on the service and not through the menu. The existing menu must hear
        // of it, and the one constructed next must read it at the start.
        emailService().setSelectedEmailMenu(folder);
        EmailVerticalMenuState created(emailService());
        for (EmailVerticalMenuState *state : {&existing, &created}) {
            QCOMPARE(state->selectedChildIndex(), row);
            QCOMPARE(state->selectedGroupIndex(), 0);
            for (int entry = 0; entry < state->rowCount(); ++entry) {
                QCOMPARE(state->handleIsSelected(entry), entry == row);
                QCOMPARE(state->index(entry).data(Role::IsSelectedRole).toBool(), entry == row);
            }
        }
        // Only the rows the selection left and reached are redrawn.
        QSet<int> redrawn;
        for (const QList<QVariant> &change : changedRows) {
            // A change must cover a single row and carry one role. A range over the whole menu
            // would also look right on screen, but would fail here.
            QCOMPARE(change.at(0).toModelIndex(), change.at(1).toModelIndex());
            QCOMPARE(change.at(2).value<QList<int>>(), QList<int>{Role::IsSelectedRole});
            redrawn.insert(change.at(0).toModelIndex().row());
        }
        // Choosing Sent moves the selection from row 0 to row 2, so {0, 2} is expected. Choosing
        // Inbox changes nothing and expects an empty set, and lastHeading leaves row 0 without
        // reaching another, which gives {0}.
        QSet<int> expected;
        if (row != 0)
            expected = {0};
        if (row > 0)
            expected.insert(row);
        QCOMPARE(redrawn, expected);
    }

    // Choosing an entry: the folder, the selection, and then the open message closes.
    void choosingAnEntry_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("group");
        QTest::addColumn<SelectedEmailMenu>("folder");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("closesMessage");
        QTest::newRow("Sent") << 2 << 0 << SelectedEmailMenu::sent << 2 << true;
        QTest::newRow("Archive") << 5 << 0 << SelectedEmailMenu::archived << 5 << true;
        // Clicking the folder already shown still closes the open message, though folder and
        // selection stay as they are.
        QTest::newRow("the folder shown") << 0 << 0 << SelectedEmailMenu::inbox << 0 << true;
        // The second group is not shown; choosing in it leaves no entry of the first drawn selected.
        QTest::newRow("in the second group") << 3 << 1 << SelectedEmailMenu::trash << -1 << true;
        // Row 6 is one past the last entry, and group 2 in the next row one past the last group.
        // Such a click has to be ignored entirely, so the open message stays too.
        QTest::newRow("no such entry") << 6 << 0 << SelectedEmailMenu::inbox << 0 << false;
        QTest::newRow("no such group") << 1 << 2 << SelectedEmailMenu::inbox << 0 << false;
    }

    void choosingAnEntry()
    {
        QFETCH(int, row);
        QFETCH(int, group);
        QFETCH(SelectedEmailMenu, folder);
        QFETCH(int, selected);
        QFETCH(bool, closesMessage);
        startServices();
        mailList().replace(mailbox());
        openMessage(QStringLiteral("i1"));
        EmailVerticalMenuState state(emailService());
        QAbstractItemModelTester tester(&state, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Counts the service's update signal from after the message was opened. Closing the
        // message is expected to send exactly one.
        QSignalSpy updates(&emailService(), &EmailService::update);

        state.handleChildClick(row, group);
        QCOMPARE(emailService().selectedEmailMenu(), folder);
        for (int entry = 0; entry < state.rowCount(); ++entry)
            QCOMPARE(state.handleIsSelected(entry), entry == selected);
        // Not at once: after the click's own redraw.
        QCOMPARE(emailService().selectedEmailId(), QStringLiteral("i1"));
        // Queued behind whatever the click queued.
        bool drained = false;
        // Queued calls to one object run in the order they were posted, so when this one has run,
        // a close that the click posted earlier has run as well. That makes it possible to check
        // that nothing happened for the ignored clicks, without a fixed delay.
        QMetaObject::invokeMethod(&emailService(), [&drained] { drained = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(drained);
        QCOMPARE(emailService().selectedEmailId(), closesMessage ? QString() : QStringLiteral("i1"));
        QCOMPARE(updates.count(), closesMessage ? 1 : 0);
    }

    void expandingAndCollapsing()
    {
        startServices();
        mailList().replace(mailbox());
        EmailVerticalMenuState state(emailService());
        QSignalSpy expandedChanges(&state, &EmailVerticalMenuState::expandedGroupsChanged);
        // There are two groups and both start expanded, although the menu draws just the first.
        QCOMPARE(state.expandedGroups(), QList<bool>({true, true}));

        // The first pass collapses the group and the second expands it again. The message is
        // opened anew in each pass, because each toggle closes it.
        for (const bool expanded : {false, true}) {
            openMessage(QStringLiteral("i2"));
            state.handleExpend(0);
            QCOMPARE(state.expandedGroups(), QList<bool>({expanded, true}));
            QTRY_COMPARE(emailService().selectedEmailId(), QString());
        }
        // One signal for each of the two toggles; closing the message does not add to them.
        QCOMPARE(expandedChanges.count(), 2);

        // Group 2 does not exist, so the call must change nothing.
        state.handleExpend(2);
        QCOMPARE(state.expandedGroups(), QList<bool>({true, true}));
        // Collapsing keeps the selection.
        QCOMPARE(state.selectedChildIndex(), 0);
    }

    // Each entry's count is its folder's unread messages, redrawn by row as they change.
    void unreadCountsByEntry_data()
    {
        // The expected numbers follow from mailbox(): i1 and i2 are unread in the inbox, s1 in
        // sent and p1 in spam.
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<int>("before");
        QTest::newRow("Inbox") << 0 << QStringList{QStringLiteral("INBOX")} << 2;
        QTest::newRow("Draft") << 1 << QStringList{QStringLiteral("DRAFT")} << 0;
        QTest::newRow("Sent") << 2 << QStringList{QStringLiteral("SENT")} << 1;
        QTest::newRow("Trash") << 3 << QStringList{QStringLiteral("TRASH")} << 0;
        QTest::newRow("Spam") << 4 << QStringList{QStringLiteral("SPAM")} << 1;
        QTest::newRow("Archive") << 5 << QStringList{QStringLiteral("ARCHIVED")} << 0;
    }

    void unreadCountsByEntry()
    {
        QFETCH(int, row);
        QFETCH(QStringList, tags);
        QFETCH(int, before);
        startServices();
        mailList().replace(mailbox());
        EmailVerticalMenuState state(emailService());
        QAbstractItemModelTester tester(&state, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(state.index(row).data(Role::UnreadCountRole).toInt(), before);

        QSignalSpy changedRows(&state, &QAbstractItemModel::dataChanged);
        // Adds one unread message to the folder. For the inbox row the count goes from 2 to 3, and
        // for the draft row from 0 to 1.
        mailList().upsert(message(QStringLiteral("new"), QStringLiteral("New"), tags + QStringList{QStringLiteral("UNREAD")}));
        QCOMPARE(state.index(row).data(Role::UnreadCountRole).toInt(), before + 1);
        // One message may cause one redraw of one row, for the count role alone. More signals
        // would mean that unrelated entries are redrawn as well.
        QCOMPARE(changedRows.count(), 1);
        QCOMPARE(changedRows.at(0).at(0).toModelIndex().row(), row);
        QCOMPARE(changedRows.at(0).at(2).value<QList<int>>(), QList<int>{Role::UnreadCountRole});

        // Read: back to the count before.
        mailList().find(QStringLiteral("new"))->tags = tags;
        // The tags were changed on the shared message object, which the model cannot notice by
        // itself. refresh() tells it to look at that message again, and without it the count would
        // stay too high.
        mailList().refresh(QStringLiteral("new"));
        QCOMPARE(state.index(row).data(Role::UnreadCountRole).toInt(), before);
    }

    // ---- The account switcher's state

    void accountsOffered_data()
    {
        QTest::addColumn<QStringList>("linked");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("offered");
        const QString a = QStringLiteral("a@example.com");
        const QString b = QStringLiteral("b@example.com");
        const QString c = QStringLiteral("c@example.com");
        // The selected account is left out and the others keep their linked order, so with b
        // selected out of a, b and c the offer is a, c.
        QTest::newRow("three, the middle one selected") << QStringList{a, b, c} << b << QStringList{a, c};
        QTest::newRow("three, the first selected") << QStringList{a, b, c} << a << QStringList{b, c};
        QTest::newRow("only the selected one") << QStringList{a} << a << QStringList();
        // Nothing is left out when the selected address is not among the linked ones: both a and b
        // are offered.
        QTest::newRow("the selected one not linked") << QStringList{a, b} << c << QStringList{a, b};
        QTest::newRow("none linked") << QStringList() << QString() << QStringList();
    }

    void accountsOffered()
    {
        QFETCH(QStringList, linked);
        QFETCH(QString, selected);
        QFETCH(QStringList, offered);
        startServices(signedInToken(linked));
        auto &users = ServiceRegistry::instance().find<UserService>();
        // The stored session is read asynchronously. The wait comes before the state and its spy
        // are made, so that signing in does not count as a change of accounts.
        QTRY_VERIFY(users.isSignedIn());
        DesktopEmailMainMenuState state(users);
        QSignalSpy changes(&state, &DesktopEmailMainMenuState::accountsChanged);
        if (!selected.isEmpty())
            QCoro::waitFor(users.setSelectedProfile(selected));
        QCOMPARE(state.selectedProfile(), selected);
        QCOMPARE(state.otherAccounts(), offered);
        // The first linked account is selected after signing in, so selecting it again must send
        // no signal, and selecting another must send one or more. With none linked, value(0) is
        // empty like the selection, and silence is expected as well.
        QCOMPARE(changes.isEmpty(), selected == linked.value(0));
    }

    void noAccountsWhileSignedOut()
    {
        startServices();
        DesktopEmailMainMenuState state(ServiceRegistry::instance().find<UserService>());
        QCOMPARE(state.otherAccounts(), QStringList());
        QCOMPARE(state.selectedProfile(), QString());
    }

    // ---- The search state

    void searchNarrowsAndTheEmptyTextRestores()
    {
        startServices();
        mailList().replace(mailbox());
        MailSearchState search(emailService());
        QSignalSpy texts(&search, &MailSearchState::textChanged);
        // The steps show that case does not matter and that a match may lie inside a word: "A"
        // also finds i4 through the last letter of "Beta". Adding "!" to the fitting "alpha"
        // leaves nothing, and the empty text brings all four inbox messages back.
        const QList<QPair<QString, QStringList>> steps = {
            {QStringLiteral("A"), {QStringLiteral("i1"), QStringLiteral("i2"), QStringLiteral("i3"), QStringLiteral("i4")}},
            {QStringLiteral("Al"), {QStringLiteral("i1"), QStringLiteral("i2"), QStringLiteral("i3")}},
            {QStringLiteral("ALP"), {QStringLiteral("i1"), QStringLiteral("i2")}},
            {QStringLiteral("alph"), {QStringLiteral("i1")}},
            {QStringLiteral("alpha!"), {}},
            {QString(), {QStringLiteral("i1"), QStringLiteral("i2"), QStringLiteral("i3"), QStringLiteral("i4")}},
        };
        for (const auto &[text, ids] : steps) {
            search.setText(text);
            QTRY_VERIFY(!search.isBusy());
            QStringList listed = listedIds();
            // Sorted because the four messages share one date, so this test does not depend on how
            // the list orders equal ones.
            listed.sort();
            QCOMPARE(listed, ids);
        }
        // One textChanged for each step. "ALP" followed by "alph" counts as a change like the
        // others, and the search itself does not alter the text.
        QCOMPARE(texts.count(), steps.size());
        // The mailbox is untouched by a search that finds nothing.
        QCOMPARE(mailList().mailboxSize(), mailbox().size());
    }

    // An older search that completes after a newer one does not replace the newer one's result.
    void theLatestSearchWins()
    {
        startServices();
        mailList().replace(mailbox());
        // Blocks the worker of the older search inside its match until the test releases it. This
        // fixes the order of the two results, which would otherwise be left to chance.
        QSemaphore olderMayMatch;
        // Written by the worker thread and read by the test's thread, hence atomic.
        std::atomic<bool> olderIsMatching = false;
        emailService().setBeforeMatchForTests([&](const QString &query) {
            if (query == QLatin1String("alp")) {
                olderIsMatching = true;
                olderMayMatch.acquire();
            }
        });
        // Never leave the worker blocked, whatever happens below.
        const auto release = qScopeGuard([&] {
            emailService().setBeforeMatchForTests({});
            // With no permit available a worker may still be waiting in acquire(), so one is
            // added. If the test has already released it and the worker took the permit, the extra
            // one does no harm. The semaphore is declared before the guard and so still exists
            // here.
            if (olderMayMatch.available() == 0)
                olderMayMatch.release();
        });
        MailSearchState search(emailService());

        search.setText(QStringLiteral("alp"));
        // The newer text must not be set before the older search has reached the hook. Otherwise
        // the older one might be dropped before it starts, and the test would not show what it is
        // meant to show.
        QTRY_VERIFY(olderIsMatching);
        search.setText(QStringLiteral("alph"));
        QTRY_COMPARE(listedIds(), QStringList{QStringLiteral("i1")});
        // Still busy although the newer result is already shown: busy covers the older search too,
        // until it has ended.
        QVERIFY(search.isBusy());

        // Attached after the newer result has been applied, so a reset recorded from here on could
        // come only from the outdated one.
        QSignalSpy resets(&mailList(), &QAbstractItemModel::modelReset);
        olderMayMatch.release();
        QTRY_VERIFY(!search.isBusy());
        // The query "alp" would have listed i2 as well, so seeing i1 alone proves that its result
        // was dropped.
        QCOMPARE(listedIds(), QStringList{QStringLiteral("i1")});
        QCOMPARE(resets.count(), 0);
        QCOMPARE(search.text(), QStringLiteral("alph"));
    }

    // A load lists every message again; the text, when there is one, filters the new mailbox.
    void aNewMailboxIsSearchedAgain()
    {
        startServices();
        mailList().replace(mailbox());
        MailSearchState search(emailService());
        search.setText(QStringLiteral("alph"));
        QTRY_COMPARE(listedIds(), QStringList{QStringLiteral("i1")});

        // The same mailbox with "Alphabet" added. The text "alph" fits i1 and i5, so the new list
        // must have two rows without the text being set again.
        QList<std::shared_ptr<Email>> reloaded = mailbox();
        reloaded.append(message(QStringLiteral("i5"), QStringLiteral("Alphabet"), {QStringLiteral("INBOX")}));
        mailList().replace(reloaded);
        QTRY_COMPARE(listedIds(), QStringList({QStringLiteral("i1"), QStringLiteral("i5")}));
        QTRY_VERIFY(!search.isBusy());
        // Compared a second time once the search is idle, so that a late result cannot change the
        // list after the first comparison has passed.
        QCOMPARE(listedIds(), QStringList({QStringLiteral("i1"), QStringLiteral("i5")}));
    }

    void signingOutEmptiesTheText()
    {
        startServices(signedInToken());
        mailList().replace(mailbox());
        auto &users = ServiceRegistry::instance().find<UserService>();
        // This state is also given the user service, which the other tests of the state leave out.
        // It is how the state learns of the logout.
        MailSearchState search(emailService(), &users);
        search.setText(QStringLiteral("alph"));
        QTRY_VERIFY(!search.isBusy());
        QCoro::waitFor(users.logOut());
        QCOMPARE(search.text(), QString());
        // Emptying the text starts a search of its own. It has to finish while the services still
        // exist, because cleanup() cannot see this local state.
        QTRY_VERIFY(!search.isBusy());
    }

    // ---- The mailbox menu in the program

    void choosingAFolderInTheMenu_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<SelectedEmailMenu>("folder");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("unread");
        QTest::addColumn<QStringList>("folderTags");
        QTest::newRow("Sent") << QStringLiteral("Sent") << SelectedEmailMenu::sent << QStringList{QStringLiteral("s1")} << 1
                              << QStringList{QStringLiteral("SENT")};
        QTest::newRow("Trash") << QStringLiteral("Trash") << SelectedEmailMenu::trash << QStringList{QStringLiteral("t1")} << 0
                               << QStringList{QStringLiteral("TRASH")};
        QTest::newRow("Archive") << QStringLiteral("Archive") << SelectedEmailMenu::archived
                                 << QStringList{QStringLiteral("a1")} << 0 << QStringList{QStringLiteral("ARCHIVED")};
    }

    void choosingAFolderInTheMenu()
    {
        QFETCH(QString, caption);
        QFETCH(SelectedEmailMenu, folder);
        QFETCH(QStringList, listed);
        QFETCH(int, unread);
        QFETCH(QStringList, folderTags);
        QVERIFY(start());
        QTRY_VERIFY(entry(caption));
        openMessage(QStringLiteral("i1"));
        // A QPointer becomes null if the menu is destroyed, so the comparison further down tells a
        // kept menu from a rebuilt one.
        const QPointer<QQuickItem> menu = shown(QStringLiteral("mailboxMenu"));
        // The inbox is selected at first and shows its unread count.
        QCOMPARE(colorOf(part(entry(QStringLiteral("Inbox")), "menuEntryLabel")), kChosenCaption);
        QCOMPARE(part(entry(QStringLiteral("Inbox")), "menuEntryCount")->property("text").toString(), QStringLiteral("2"));

        clickItem(entry(caption));
        QCOMPARE(emailService().selectedEmailMenu(), folder);
        // Read straight after the click: the folder filter takes effect at once, in contrast to
        // the open message, which closes later.
        QCOMPARE(listedIds(), listed);
        QTRY_COMPARE(emailService().selectedEmailId(), QString());
        // The update that closed the message rebuilt the page around the same menu.
        QCOMPARE(shown(QStringLiteral("mailboxMenu")), menu.data());

        // The pointer rests on the chosen entry: move it away to see the drawn selection alone.
        QTest::mouseMove(m_shell->window(), QPoint(1300, 850));
        for (const QString &other : {QStringLiteral("Inbox"), QStringLiteral("Draft"), QStringLiteral("Sent"),
                                     QStringLiteral("Trash"), QStringLiteral("Spam"), QStringLiteral("Archive")}) {
            QQuickItem *item = entry(other);
            const bool isChosen = other == caption;
            // Waits, because the hover colour goes away only after the pointer has moved. The
            // hovered and the chosen entry look the same, so a pointer resting on the menu would
            // hide a wrong selection.
            QTRY_COMPARE(colorOf(part(item, "menuEntryLabel")), isChosen ? kChosenCaption : kCaption);
            QCOMPARE(colorOf(part(item, "menuEntryGlyph")), isChosen ? kPink : darkColor(&AppTheme::iconColor));
        }

        // The chosen folder's count, live.
        QQuickItem *count = part(entry(caption), "menuEntryCount");
        // The count is hidden at zero. Trash and Archive start that way and show "1" after the
        // message added below; Sent goes from "1" to "2".
        QCOMPARE(count->isVisible(), unread > 0);
        if (unread > 0)
            QCOMPARE(count->property("text").toString(), QString::number(unread));
        mailList().upsert(message(QStringLiteral("new"), QStringLiteral("New"), folderTags + QStringList{QStringLiteral("UNREAD")}));
        QTRY_VERIFY(count->isVisible());
        QCOMPARE(count->property("text").toString(), QString::number(unread + 1));
    }

    void hoveringAnEntryTurnsItPink()
    {
        QVERIFY(start());
        QQuickItem *trash = nullptr;
        QTRY_VERIFY((trash = entry(QStringLiteral("Trash"))));
        QQuickItem *label = part(trash, "menuEntryLabel");
        QCOMPARE(colorOf(label), kCaption);
        // Aims at a point 60 pixels into the entry and halfway down, converted to scene
        // coordinates because the mouse event is sent to the window.
        QTest::mouseMove(m_shell->window(), trash->mapToScene(QPointF(60, trash->height() / 2)).toPoint());
        QTRY_COMPARE(colorOf(label), kChosenCaption);
        QCOMPARE(colorOf(part(trash, "menuEntryGlyph")), kPink);
        QTest::mouseMove(m_shell->window(), QPoint(1300, 850));
        QTRY_COMPARE(colorOf(label), kCaption);
        // Hovering changes the look only; the folder must still be the inbox.
        QCOMPARE(emailService().selectedEmailMenu(), SelectedEmailMenu::inbox);
    }

    void collapsingHidesTheEntries()
    {
        QVERIFY(start());
        QQuickItem *header = nullptr;
        QTRY_VERIFY((header = shown(QStringLiteral("menuGroupHeader"))));
        QCOMPARE(part(header, "menuGroupTitle")->property("text").toString(), QStringLiteral("EMAILS"));
        QVERIFY(part(header, "selectedBar")->isVisible());
        QQuickItem *glyph = part(header, "menuGroupGlyph");
        QCOMPARE(glyph->property("text").toString(), QString(QChar(0xE838)));
        const QStringList captions = {QStringLiteral("Inbox"), QStringLiteral("Draft"), QStringLiteral("Sent"),
                                      QStringLiteral("Trash"), QStringLiteral("Spam"), QStringLiteral("Archive")};
        QQuickItem *body = shown(QStringLiteral("menuGroupBody"));
        // The expanded height is noted before the first click, so the check after expanding does
        // not depend on a fixed number of pixels.
        const qreal openHeight = body->height();
        QVERIFY(openHeight > 0);

        openMessage(QStringLiteral("i1"));
        clickItem(header);
        // The entries are invisible as soon as the click is handled, while the height of the body
        // takes some time to reach 0. That is why the loop checks directly and the height is
        // waited for.
        for (const QString &caption : captions)
            QVERIFY2(!entry(caption), qPrintable(caption));
        QCOMPARE(glyph->property("text").toString(), QString(QChar(0xE836)));
        QTRY_COMPARE(body->height(), 0.0);
        QTRY_COMPARE(emailService().selectedEmailId(), QString());

        clickItem(header);
        for (const QString &caption : captions)
            QVERIFY2(entry(caption), qPrintable(caption));
        QCOMPARE(glyph->property("text").toString(), QString(QChar(0xE838)));
        QTRY_COMPARE(body->height(), openHeight);
    }

    // Tab reaches the header and every entry in order; Space, Return and Enter work each.
    void theMenuByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }

    void theMenuByKeyboard()
    {
        QFETCH(int, key);
        QQuickWindow *window = start();
        QVERIFY(window);
        QQuickItem *switcher = nullptr;
        QTRY_VERIFY((switcher = shown(QStringLiteral("accountSwitcher"))));
        // The focus is given with the Tab reason because the controls set visualFocus only for
        // keyboard focus. The switcher is the stop just before the first one in the list below.
        switcher->forceActiveFocus(Qt::TabFocusReason);
        const QStringList stops = {QStringLiteral("menuComposeButton"), QStringLiteral("menuGroupHeader"),
                                   QStringLiteral("menuEntryInbox"),    QStringLiteral("menuEntryDraft"),
                                   QStringLiteral("menuEntrySent"),     QStringLiteral("menuEntryTrash"),
                                   QStringLiteral("menuEntrySpam"),     QStringLiteral("menuEntryArchive")};
        // Each Tab must move exactly one stop on. An extra focusable item in the menu would break
        // the sequence at the name comparison.
        for (const QString &stop : stops) {
            QTest::keyClick(window, Qt::Key_Tab);
            QVERIFY(window->activeFocusItem());
            QCOMPARE(window->activeFocusItem()->objectName(), stop);
            QVERIFY(window->activeFocusItem()->property("visualFocus").toBool());
        }

        // On the last entry: it becomes the folder.
        QTest::keyClick(window, Qt::Key(key));
        QCOMPARE(emailService().selectedEmailMenu(), SelectedEmailMenu::archived);

        // Back to the header: it collapses the group and the entries leave the tab order.
        shown(QStringLiteral("menuGroupHeader"))->forceActiveFocus(Qt::TabFocusReason);
        // The group was expanded, so the key collapses it. The next Tab must then skip the hidden
        // entries; where the focus lands instead is left open.
        QTest::keyClick(window, Qt::Key(key));
        QTRY_VERIFY(!entry(QStringLiteral("Inbox")));
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(!window->activeFocusItem()->objectName().startsWith(QLatin1String("menuEntry")));
    }

    // A menu made anew (the arrangement rebuilt) shows the folder the list shows.
    void aNewMenuShowsTheServiceFolder()
    {
        QVERIFY(start());
        QTRY_VERIFY(entry(QStringLiteral("Spam")));
        clickItem(entry(QStringLiteral("Spam")));
        QTest::mouseMove(m_shell->window(), QPoint(1300, 850));
        const QPointer<QQuickItem> before = shown(QStringLiteral("mailboxMenu"));

        // 1000 is below the wide layout's limit of 1024, so the menu is destroyed, and the null
        // QPointer proves it. Going back to 1400 creates a new one, which has to take its
        // selection from the service.
        m_shell->window()->setWidth(1000);
        QTRY_VERIFY(!before);
        m_shell->window()->setWidth(1400);
        QTRY_VERIFY(entry(QStringLiteral("Spam")));
        QCOMPARE(colorOf(part(entry(QStringLiteral("Spam")), "menuEntryLabel")), kChosenCaption);
        QCOMPARE(colorOf(part(entry(QStringLiteral("Inbox")), "menuEntryLabel")), kCaption);
        QCOMPARE(emailService().selectedEmailMenu(), SelectedEmailMenu::spam);
    }

    void accountSwitcherOffersTheImportAndTheOtherAccounts_data()
    {
        QTest::addColumn<QStringList>("linked");
        const QString a = QStringLiteral("a@example.com");
        const QString b = QStringLiteral("b@example.com");
        const QString c = QStringLiteral("c@example.com");
        QTest::newRow("three linked") << QStringList{a, b, c};
        QTest::newRow("one linked") << QStringList{a};
    }

    void accountSwitcherOffersTheImportAndTheOtherAccounts()
    {
        QFETCH(QStringList, linked);
        QVERIFY(start(QSize(1400, 900), signedInToken(linked)));
        QQuickItem *switcher = nullptr;
        QTRY_VERIFY((switcher = shown(QStringLiteral("accountSwitcher"))));
        // The first linked account is selected at first.
        QQuickItem *face = part(switcher, "selectedProfileText");
        // Waits for the face of the switcher to show the first linked address, since the session
        // is loaded after the start.
        QTRY_COMPARE(face->property("text").toString(), linked.first());

        clickItem(switcher);
        QTRY_VERIFY(accountsPopup()->property("opened").toBool());
        bool importFirst = false;
        // mid(1) leaves out the selected first account. With a single linked account the list is
        // empty, and the pop-up offers the import alone.
        QCOMPARE(offeredAccounts(&importFirst), linked.mid(1));
        QVERIFY(importFirst);
        if (linked.size() < 2)
            return;

        // Choosing an account selects it and closes the pop-up; the next opening offers the rest.
        QQuickItem *content = accountsPopup()->property("contentItem").value<QQuickItem *>();
        // The offer is b, c at this point, so index 1 is c, which is linked.at(2). Afterwards c is
        // the selected account and the next opening offers a, b.
        clickItem(findItems(content, QStringLiteral("accountEntry")).at(1));
        QTRY_COMPARE(ServiceRegistry::instance().find<UserService>().selectedProfile(), linked.at(2));
        QTRY_VERIFY(!accountsPopup()->property("visible").toBool());
        QCOMPARE(face->property("text").toString(), linked.at(2));

        clickItem(switcher);
        QTRY_VERIFY(accountsPopup()->property("opened").toBool());
        QCOMPARE(offeredAccounts(&importFirst), QStringList({linked.at(0), linked.at(1)}));
        QVERIFY(importFirst);
    }

    // ---- The search fields in the program

    void typingNarrowsTheListOnEveryKeystroke()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        QQuickItem *search = field(QStringLiteral("listSearch"));
        QVERIFY(search);
        clickItem(search);
        QTRY_VERIFY(search->hasActiveFocus());
        // The row counts follow from the inbox subjects: "a" fits all four, "al" leaves out Beta,
        // "alp" leaves out Altitude, and "alph" keeps Alpha report. The capital L shows that the
        // search ignores case while the field keeps what was typed.
        const QList<QPair<char, int>> keys = {{'a', 4}, {'L', 3}, {'p', 2}, {'h', 1}};
        for (const auto &[key, rows] : keys) {
            QTest::keyClick(window, key);
            QTRY_COMPARE(mailList().rowCount(), rows);
        }
        QCOMPARE(search->property("text").toString(), QStringLiteral("aLph"));
        // Return adds nothing.
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(search->property("text").toString(), QStringLiteral("aLph"));

        // Deleting goes back through "aLp", "aL" and "a" to the empty text. The last two both list
        // four messages, because "a" already fits the whole inbox.
        for (const int rows : {2, 3, 4, 4}) {
            QTest::keyClick(window, Qt::Key_Backspace);
            QTRY_COMPARE(mailList().rowCount(), rows);
        }
        // Still the inbox only, though "Alpha reply" (sent) and "Alpha old" (trash) matched too.
        QCOMPARE(listedIds().size(), 4);
        QVERIFY(!listedIds().contains(QStringLiteral("s1")));
    }

    // A word found only in a body lists its message as it is typed; the words typed are marked
    // in the rows; an operator the field cannot read says why under it and leaves the list.
    void typingFindsBodiesAndMarksTheRows()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        auto imported = message(QStringLiteral("b1"), QStringLiteral("Quarterly report"), {QStringLiteral("INBOX")});
        imported->receivedDate = QStringLiteral("2024-05-02T10:00:00Z");
        imported->textData = QStringLiteral("The zeppelin lands at noon.");
        // Saved through the service and not put into the list model directly, because that is the
        // way which feeds the search index with the body.
        QCoro::waitFor(emailService().saveEmail(imported));
        QTRY_VERIFY(emailService().searchIndex() && emailService().searchIndex()->isOpen());
        QTRY_COMPARE(emailService().indexingCount(), 0);
        // Three waits in a row: the index must be open, the service must have no message left to
        // index, and the writes must be finished. Searching earlier could miss the word in the
        // body.
        emailService().searchIndex()->waitForWrites();

        QQuickItem *search = field(QStringLiteral("listSearch"));
        QVERIFY(search);
        clickItem(search);
        QTRY_VERIFY(search->hasActiveFocus());
        typeText(window, QStringLiteral("zep"));
        // "zep" occurs only in the body of b1, not in a subject or sender, so this row proves that
        // the body is searched and that the start of a word is enough.
        QTRY_COMPARE(listedIds(), QStringList{QStringLiteral("b1")});

        // "rep" ends in the subject of the inbox's "Alpha report" too, marked in both rows.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(window, Qt::Key_Backspace);
        typeText(window, QStringLiteral("rep"));
        // b1 is dated one day later than i1 and comes first. The order is compared here without
        // sorting.
        QTRY_COMPARE(listedIds(), (QStringList{QStringLiteral("b1"), QStringLiteral("i1")}));
        const auto subjects = [window] {
            QStringList texts;
            for (QQuickItem *row : findItems(window->contentItem(), QStringLiteral("emailSubject")))
                texts.append(row->property("text").toString());
            texts.sort();
            return texts;
        };
        // Rows may be created in a different order from the one they are shown in, so the subjects
        // are sorted. "Alpha" therefore comes before "Quarterly".
        QTRY_COMPARE(subjects(), (QStringList{QStringLiteral("Alpha <b><u>rep</u></b>ort"),
                                              QStringLiteral("Quarterly <b><u>rep</u></b>ort")}));

        // Pasted, so that the field goes from "rep" to the unreadable text in one change: typed,
        // each keystroke on the way ("rep before") would be a readable search of its own.
        QGuiApplication::clipboard()->setText(QStringLiteral(" before:2024-13-45"));
        QTest::keyClick(window, Qt::Key_End);
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        QQuickItem *note = nullptr;
        QTRY_VERIFY((note = shown(QStringLiteral("searchNote"))) != nullptr);
        QCOMPARE(note->property("text").toString(),
                 QStringLiteral("before: needs a day as YYYY-MM-DD, such as before:2024-03-15."));
        // The list still has the result for "rep": an unreadable operator neither empties it nor
        // brings back the whole inbox.
        QCOMPARE(listedIds(), (QStringList{QStringLiteral("b1"), QStringLiteral("i1")}));
        // The pasted text has 18 characters: a space, 7 for "before:" and 10 for the day. Deleting
        // them leaves "rep", and the note must go.
        for (int i = 0; i < 18; ++i)
            QTest::keyClick(window, Qt::Key_Backspace);
        QTRY_VERIFY(!shown(QStringLiteral("searchNote")));
    }

    // A sign-in after a sign-out in the same run feeds the index what the box gained meanwhile
    // (here written by the store alone, which the index does not follow), not only the next start.
    void aSignInAgainCatchesTheIndexUp()
    {
        QVERIFY(start());
        QTRY_VERIFY(emailService().searchIndex() && emailService().searchIndex()->isOpen());
        // Keeps the pointer so that the test can check further down that signing in again goes on
        // with the same index instead of making another.
        SearchIndex *index = emailService().searchIndex();
        auto &session = ServiceRegistry::instance().find<SessionService>();
        QCoro::waitFor(session.signOut(SessionService::EndReason::SignedOut));

        auto written = message(QStringLiteral("w1"), QStringLiteral("Harbour notes"), {QStringLiteral("INBOX")});
        written->textData = QStringLiteral("The quokka crates come on the second ferry.");
        QCoro::waitFor(ServiceRegistry::instance().find<HiveService>().saveEmail(written));
        index->waitForWrites();
        // Shows the starting point: the message is stored, but the index does not know it. Without
        // this check the match after the sign-in could have been there from the beginning.
        QVERIFY(!index->match(QStringLiteral("\"quokka\""))->size());

        QCoro::waitFor(session.signIn(signedInToken()));
        QCOMPARE(emailService().searchIndex(), index);
        // The catching up goes on after signIn() has returned, so the match is waited for. It must
        // consist of exactly the key of the message written meanwhile.
        QTRY_COMPARE(index->match(QStringLiteral("\"quokka\"")),
                     std::optional(std::vector{SearchIndex::keyOf(*written)}));
        MailSearchState search(emailService());
        search.setText(QStringLiteral("quok"));
        QTRY_VERIFY(!search.isBusy());
        // The index finding the word is not enough; the search has to list the message too, which
        // needs it to be in the mailbox that was loaded by the new sign-in.
        QCOMPARE(listedIds(), QStringList{QStringLiteral("w1")});
    }

    void aSearchMatchingNothingKeepsTheListAndItsField()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        QQuickItem *search = field(QStringLiteral("listSearch"));
        QVERIFY(search);
        clickItem(search);
        typeText(window, QStringLiteral("zzz"));
        // No row is left, but mailboxSize() is not 0. The page must go by the latter, or it would
        // replace the list and the search field with its view for an empty mailbox.
        QTRY_COMPARE(mailList().rowCount(), 0);
        const QPointer<QQuickItem> list = search;

        // The next build still sees a mailbox with mail.
        Q_EMIT emailService().update();
        QVERIFY(shown(QStringLiteral("mailboxMenu")));
        QVERIFY(!shown(QStringLiteral("addAccountButton")));
        // The list column loads its content through a loader, so its "item" shows whether the
        // content is still there.
        QVERIFY(shown(QStringLiteral("listColumn"))->property("item").value<QQuickItem *>());
        QVERIFY(list && list->isVisible());
        QCOMPARE(field(QStringLiteral("listSearch"))->property("text").toString(), QStringLiteral("zzz"));
    }

    // The text lives beyond the fields: a rebuilt page shows what the list is filtered by.
    void theTextSurvivesARebuildOfThePage()
    {
        QQuickWindow *window = start();
        QVERIFY(window);
        QQuickItem *search = field(QStringLiteral("listSearch"));
        QVERIFY(search);
        clickItem(search);
        typeText(window, QStringLiteral("alp"));
        QTRY_COMPARE(mailList().rowCount(), 2);
        const QPointer<QQuickItem> before = search;

        Q_EMIT emailService().update();
        window->setWidth(1000);
        // The old field must be gone before the new one is read; otherwise the text might come
        // from the field that was typed into.
        QTRY_VERIFY(!before);
        QCOMPARE(field(QStringLiteral("topBarSearch"))->property("text").toString(), QStringLiteral("alp"));
        window->setWidth(1400);
        QQuickItem *after = field(QStringLiteral("listSearch"));
        QVERIFY(after);
        QCOMPARE(after->property("text").toString(), QStringLiteral("alp"));
        // The rebuilt page neither dropped the filter nor applied a different one: "alp" still
        // lists i1 and i2.
        QCOMPARE(mailList().rowCount(), 2);
    }

    // On a narrow window the top bar's field drives the same list, and every field shows the text.
    void theTopBarFieldDrivesTheList()
    {
        // Below the limit of 1024, so start() does not wait for the wide menu, and the search
        // field is the one in the top bar.
        QQuickWindow *window = start(QSize(1000, 800));
        QVERIFY(window);
        QQuickItem *topBar = field(QStringLiteral("topBarSearch"));
        QVERIFY(topBar);
        QCOMPARE(topBar->property("placeholderText").toString(), QStringLiteral("Search"));
        QCOMPARE(part(topBar, "searchGlyph")->property("text").toString(), QString(QChar(0xEAC1)));
        clickItem(topBar);
        QTRY_VERIFY(topBar->hasActiveFocus());
        typeText(window, QStringLiteral("alph"));
        QTRY_COMPARE(listedIds(), QStringList{QStringLiteral("i1")});
        for (QQuickItem *search : findItems(window->contentItem(), QStringLiteral("listSearch")))
            QCOMPARE(search->property("text").toString(), QStringLiteral("alph"));

        // Escape leaves the field.
        QSignalSpy leaves(topBar, SIGNAL(leaveRequested()));
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(leaves.count(), 1);
        QVERIFY(!topBar->hasActiveFocus());
        // Escape gives up the focus but does not clear the text, so the list stays filtered.
        QCOMPARE(topBar->property("text").toString(), QStringLiteral("alph"));
    }

};

// Entry point for the menu and search tests; it returns the result of runTests to the caller.
int runMailboxMenuAndSearchTests(int argc, char **argv)
{
    return runTests<TestMailboxMenuAndSearch>(argc, argv);
}

#include "TestMailboxMenuAndSearch.moc"
