#include "ui/pages/email/components/email_list/MailboxState.h"
#include "domain/email/EmailListModel.h"
#include "domain/email/EmailService.h"
#include "domain/email/constants/EmailTags.h"
#include "domain/text_editor/TextEditorController.h"
#include "platform/async/Detached.h"
#include "platform/navigation/Router.h"
#include "platform/notify/NoticeQueue.h"
#include "platform/registry/ServiceRegistry.h"
#include "ui/MailCommands.h"
#include "ui/utils/Breakpoints.h"

#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <algorithm>

MailboxState::MailboxState(QObject *parent)
    : MailboxState(ServiceRegistry::instance().find<EmailService>(), ServiceRegistry::instance().find<Router>(), parent)
{
}

MailboxState::MailboxState(EmailService &emails, Router &router, QObject *parent)
    : QObject(parent)
    , m_emails(emails)
    , m_router(&router)
{
    connect(&m_emails, &EmailService::selectedEmailChanged, this, [this] {
        const QString id = m_emails.selectedEmailId();
        // While this list opens a message, an earlier opening that completes late does not pull
        // the cursor back.
        if (!id.isEmpty() && (!m_opening || id == m_cursorId))
            setCursor(id);
    });
    EmailListModel *rows = m_emails.emailModel();
    const auto track = [this] { m_cursorRow = model().rowOf(m_cursorId); };
    connect(rows, &QAbstractItemModel::rowsInserted, this, track);
    connect(rows, &QAbstractItemModel::rowsMoved, this, track);
    connect(rows, &QAbstractItemModel::layoutChanged, this, track);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &MailboxState::followRemovedCursor);
    connect(rows, &QAbstractItemModel::modelReset, this, &MailboxState::onModelReset);
}

// Rules

MailboxState::SwipeChoice MailboxState::swipeChoice(const QStringList &tags)
{
    if (tags.contains(EmailTags::trash))
        return {MailAction::Delete, std::nullopt};
    return {MailAction::Trash, tags.contains(EmailTags::pinned) ? MailAction::Unpin : MailAction::Pin};
}

MailboxState::KeyRule MailboxState::keyRule(int key, Qt::KeyboardModifiers modifiers, const QString &text,
                                            const QStringList &tags)
{
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (held == Qt::ControlModifier) {
        if (key == Qt::Key_F)
            return {Command::FocusSearch, {}};
        if (key == Qt::Key_Z)
            return {Command::Undo, {}};
        return {};
    }
    if (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};

    const SwipeChoice choice = swipeChoice(tags);
    // Symbols by the character typed, whatever keys the layout types it with.
    if (text == u"/" || (text.isEmpty() && key == Qt::Key_Slash))
        return {Command::FocusSearch, {}};
    if (text == u"?" || (text.isEmpty() && key == Qt::Key_Question))
        return {Command::ShowShortcuts, {}};
    if (text == u"#" || (text.isEmpty() && key == Qt::Key_NumberSign))
        return {Command::Act, choice.start};
    if (held & Qt::ShiftModifier)
        return {};

    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_K:
        return {Command::Previous, {}};
    case Qt::Key_Down:
    case Qt::Key_J:
        return {Command::Next, {}};
    case Qt::Key_Home:
        return {Command::First, {}};
    case Qt::Key_End:
        return {Command::Last, {}};
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        return {Command::Open, {}};
    case Qt::Key_Delete:
        return {Command::Act, choice.start};
    case Qt::Key_E:
        return {Command::Act, MailAction::Archive};
    case Qt::Key_R:
        return {Command::Reply, {}};
    case Qt::Key_C:
        return {Command::Compose, {}};
    case Qt::Key_F:
        return {Command::Forward, {}};
    case Qt::Key_P:
        // As the panes: no pinning in the trash.
        if (!choice.end)
            return {};
        return {Command::Act, choice.end};
    default:
        return {};
    }
}

int MailboxState::stepRow(int current, int count, Command move)
{
    if (count <= 0)
        return -1;
    switch (move) {
    case Command::First:
        return 0;
    case Command::Last:
        return count - 1;
    case Command::Next:
        return current < 0 ? 0 : std::min(current + 1, count - 1);
    case Command::Previous:
        return current < 0 ? 0 : std::clamp(current - 1, 0, count - 1);
    default:
        return std::clamp(current, -1, count - 1);
    }
}

MailboxState::SwipeOutcome MailboxState::settleOutcome(double offset, double width, bool hasEndPane)
{
    if (width <= 0)
        return SwipeOutcome::Close;
    if (offset > 0.75 * width)
        return SwipeOutcome::Dismiss;
    // A pane opens once half of it is showing.
    if (offset >= width / 4)
        return SwipeOutcome::OpenStart;
    if (hasEndPane && offset <= -width / 4)
        return SwipeOutcome::OpenEnd;
    return SwipeOutcome::Close;
}

double MailboxState::clampOffset(double offset, double width, bool hasEndPane)
{
    if (width <= 0)
        return 0;
    return std::clamp(offset, hasEndPane ? -width / 2 : 0.0, width);
}

QVariantList MailboxState::shortcuts()
{
    const auto line = [](const QString &keys, const QString &description) {
        return QVariantMap{{QStringLiteral("keys"), keys}, {QStringLiteral("description"), description}};
    };
    return {
        line(QStringLiteral("Up / K"), QStringLiteral("Previous message")),
        line(QStringLiteral("Down / J"), QStringLiteral("Next message")),
        line(QStringLiteral("Home / End"), QStringLiteral("First / last message")),
        line(QStringLiteral("Return"), QStringLiteral("Open the message")),
        line(QStringLiteral("Delete / #"), QStringLiteral("Move to trash (in Trash: delete for good)")),
        line(QStringLiteral("E"), QStringLiteral("Archive")),
        line(QStringLiteral("P"), QStringLiteral("Pin or unpin")),
        line(QStringLiteral("R / F"), QStringLiteral("Reply / forward")),
        line(QStringLiteral("C or Ctrl+N"), QStringLiteral("New message")),
        line(QStringLiteral("Ctrl+Enter"), QStringLiteral("Send, in the form")),
        line(QStringLiteral("Ctrl+S"), QStringLiteral("Save the attachment card in focus, or all attachments")),
        line(QStringLiteral("Ctrl+Z"), QStringLiteral("Undo the last action (for 30 seconds)")),
        line(QStringLiteral("/ or Ctrl+F"), QStringLiteral("Search")),
        line(QStringLiteral("Escape"), QStringLiteral("Leave the search field")),
        line(QStringLiteral("?"), QStringLiteral("Show these shortcuts")),
    };
}

QStringList MailboxState::windowKeys()
{
    // As the rule reads them without the typed text: "#", "/" and "?" by their key. A layout that
    // types them with Shift (or AltGr) still matches: the shortcut map tries the key without the
    // modifiers that made the character.
    return {
        QStringLiteral("Up"),     QStringLiteral("K"),      QStringLiteral("Down"), QStringLiteral("J"),
        QStringLiteral("Home"),   QStringLiteral("End"),
        QStringLiteral("Delete"), QStringLiteral("#"),      QStringLiteral("E"),    QStringLiteral("P"),
        QStringLiteral("R"),      QStringLiteral("F"),      QStringLiteral("C"),
        QStringLiteral("/"),      QStringLiteral("Ctrl+F"), QStringLiteral("?"),    QStringLiteral("Ctrl+Z"),
    };
}

bool MailboxState::acceptsShortcuts(QQuickItem *focused)
{
    // Qt Quick marks the items that take typed text, and only while they do (TextInput and
    // TextEdit lose the mark when read-only).
    return !focused || !focused->flags().testFlag(QQuickItem::ItemAcceptsInputMethod);
}

// State

EmailListModel &MailboxState::model() const
{
    return *m_emails.emailModel();
}

bool MailboxState::isNarrow() const
{
    return is_laptop::down(m_screenWidth);
}

void MailboxState::setScreenWidth(double width)
{
    if (m_screenWidth == width)
        return;
    m_screenWidth = width;
    Q_EMIT screenWidthChanged();
}

QQuickItem *MailboxState::keyboardHome() const
{
    return m_keyboardHome;
}

void MailboxState::setKeyboardHome(QQuickItem *item)
{
    if (m_keyboardHome == item)
        return;
    disconnect(m_windowWatch);
    m_keyboardHome = item;
    if (item) {
        m_windowWatch = connect(item, &QQuickItem::windowChanged, this, &MailboxState::watchWindow);
        watchWindow(item->window());
    } else {
        watchWindow(nullptr);
    }
    Q_EMIT keyboardHomeChanged();
}

void MailboxState::watchWindow(QQuickWindow *window)
{
    disconnect(m_focusWatch);
    if (!window)
        return;
    // Queued: the keyboard moves while items are being made and destroyed (a page sliding in, an
    // arrangement swapped for another), and taking it from inside that change left the window
    // pointing at a destroyed item (a crash at the next frame). Once the change is over the home
    // is checked again.
    m_focusWatch = connect(window, &QQuickWindow::activeFocusItemChanged, this, &MailboxState::bringKeyboardHome,
                           Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &MailboxState::bringKeyboardHome, Qt::QueuedConnection);
}

void MailboxState::bringKeyboardHome()
{
    QQuickItem *home = m_keyboardHome;
    QQuickWindow *window = home ? home->window() : nullptr;
    if (!window || !home->isVisible() || home->hasActiveFocus())
        return;
    // Only a page taking the keyboard hands it on; the window's own root takes it while popups
    // open and close, and those keep it.
    QQuickItem *focused = window->activeFocusItem();
    if (focused && focused != window->contentItem() && focused->isAncestorOf(home))
        home->forceActiveFocus(Qt::OtherFocusReason);
}

void MailboxState::takeKeyboard()
{
    if (m_keyboardHome && m_keyboardHome->isVisible() && !m_keyboardHome->hasActiveFocus())
        m_keyboardHome->forceActiveFocus(Qt::ShortcutFocusReason);
}

void MailboxState::setCursor(const QString &id)
{
    m_cursorRow = model().rowOf(id);
    if (m_cursorId == id)
        return;
    m_cursorId = id;
    Q_EMIT cursorChanged();
}

void MailboxState::setOpenPane(const QString &id, int side)
{
    if (m_openRowId == id && m_openSide == side)
        return;
    m_openRowId = id;
    m_openSide = side;
    Q_EMIT swipeChanged();
}

void MailboxState::setDismissing(const QString &id, bool dismissing)
{
    if (m_dismissingIds.contains(id) == dismissing)
        return;
    if (dismissing)
        m_dismissingIds.append(id);
    else
        m_dismissingIds.removeAll(id);
    Q_EMIT dismissingIdsChanged();
}

void MailboxState::followRemovedCursor()
{
    if (m_openSide != 0 && model().rowOf(m_openRowId) < 0)
        setOpenPane({}, 0);
    if (m_cursorId.isEmpty() || model().rowOf(m_cursorId) >= 0) {
        m_cursorRow = model().rowOf(m_cursorId);
        return;
    }
    // The message that now has the cursor's row takes the cursor.
    const int count = model().rowCount();
    if (m_cursorRow < 0 || count == 0)
        return;
    setCursor(model().idAt(std::min(m_cursorRow, count - 1)));
}

void MailboxState::onModelReset()
{
    // A new list: no pane stays open, no row is on its way out.
    setOpenPane({}, 0);
    if (!m_dismissingIds.isEmpty()) {
        m_dismissingIds.clear();
        Q_EMIT dismissingIdsChanged();
    }
    // An emptied mailbox (the session ended) keeps no cursor for mail that may come back.
    if (model().mailboxSize() == 0)
        setCursor({});
    m_cursorRow = model().rowOf(m_cursorId);
}

// Opening

void MailboxState::onEmailPreviewClick(const QString &id)
{
    if (m_openSide != 0 && m_openRowId == id) {
        closeSwipe();
        return;
    }
    open(id, true);
}

void MailboxState::open(const QString &id, bool navigate)
{
    closeSwipe();
    // A saved draft opens where it can be finished: the compose form, not the details.
    if (navigate && mail_commands::resumeDraft(m_emails, id)) {
        setCursor(id);
        return;
    }
    if (navigate && isNarrow() && m_router) {
        const QString route = u"/emails/" + id;
        // A second click while the page slides in does not push it twice.
        if (m_router->currentRoute() != route)
            m_router->navigate(route);
    }
    m_emails.setIsComposeSelected(false);
    m_emails.setIsReplyingEmail(false);
    clearEditorForNewSelection();
    setCursor(id);

    const quint64 generation = ++m_openGeneration;
    m_opening = true;
    startDetached(openMessage(id, generation), QStringLiteral("opening a message"));
}

QCoro::Task<> MailboxState::openMessage(QString id, quint64 generation)
{
    QPointer<MailboxState> self(this);
    EmailService &emails = m_emails;
    const auto done = [&] {
        if (self && generation == self->m_openGeneration)
            self->m_opening = false;
    };
    try {
        co_await emails.getEmail(std::move(id));
    } catch (...) {
        done();
        throw;
    }
    done();
}

// Keys

bool MailboxState::handleKey(int key, int modifiers, const QString &text)
{
    EmailListModel &rows = model();
    const int current = rows.rowOf(m_cursorId);
    const std::shared_ptr<Email> email = current >= 0 ? rows.at(current) : nullptr;
    const KeyRule rule = keyRule(key, Qt::KeyboardModifiers(modifiers), text, email ? email->tags : QStringList());
    switch (rule.command) {
    case Command::None:
        return false;
    case Command::Previous:
    case Command::Next:
    case Command::First:
    case Command::Last: {
        takeKeyboard();
        const int row = stepRow(current, rows.rowCount(), rule.command);
        if (row < 0)
            return true;
        Q_EMIT revealRow(row);
        const QString id = rows.idAt(row);
        if (id != m_cursorId || m_emails.selectedEmailId() != id)
            open(id, false);
        return true;
    }
    case Command::Open:
        if (!email)
            return false;
        open(email->id, true);
        return true;
    case Command::Act:
        if (!email || !rule.action)
            return false;
        takeKeyboard();
        closeSwipe();
        startDetached(actOnCursor(*rule.action), QStringLiteral("a mail action from the keyboard"));
        return true;
    case Command::Reply:
    case Command::Forward:
        if (m_emails.selectedEmailId().isEmpty())
            return false;
        if (rule.command == Command::Reply)
            mail_commands::startReply(m_emails);
        else
            mail_commands::startForward(m_emails);
        return true;
    case Command::Compose:
        // The phone's form is a sheet of the page frame, opened by its own button.
        if (isNarrow())
            return false;
        m_emails.setIsComposeSelected(true);
        return true;
    case Command::FocusSearch:
        Q_EMIT searchRequested();
        return true;
    case Command::ShowShortcuts:
        Q_EMIT shortcutsRequested();
        return true;
    case Command::Undo:
        return NoticeQueue::instance().triggerLatestAction();
    }
    return false;
}

bool MailboxState::handleShortcut(const QString &sequence)
{
    const QKeySequence keys(sequence, QKeySequence::PortableText);
    if (keys.isEmpty())
        return false;
    const QKeyCombination pressed = keys[0];
    return handleKey(pressed.key(), pressed.keyboardModifiers().toInt(), QString());
}

QCoro::Task<> MailboxState::actOnCursor(MailAction action)
{
    QPointer<MailboxState> self(this);
    const QString id = m_cursorId;
    EmailService &emails = m_emails;
    const ActionOutcome outcome = co_await mail_commands::performWithUndo(emails, action, id);
    if (!self)
        co_return;
    if (!outcome.done) {
        returnCursor(id);
        co_return;
    }
    const int row = model().rowOf(m_cursorId);
    if (row < 0)
        co_return;
    Q_EMIT revealRow(row);
    // The message left the list and the next one took the cursor: it opens, as if moved to.
    if (m_cursorId != id && m_emails.selectedEmailId().isEmpty())
        open(m_cursorId, false);
}

// Swipes

void MailboxState::holdRow(const QString &id, bool held)
{
    if (held == (m_heldRowId == id))
        return;
    if (!held && m_heldRowId != id)
        return;
    const bool wasHeld = isRowHeld();
    m_heldRowId = held ? id : QString();
    if (wasHeld != isRowHeld())
        Q_EMIT rowHeldChanged();
}

void MailboxState::beginSwipe(const QString &id)
{
    if (m_openRowId != id)
        setOpenPane({}, 0);
}

int MailboxState::settleSwipe(const QString &id, double offset, double width, bool hasEndPane)
{
    const SwipeOutcome outcome = settleOutcome(offset, width, hasEndPane);
    switch (outcome) {
    case SwipeOutcome::Close:
        if (m_openRowId == id)
            setOpenPane({}, 0);
        break;
    case SwipeOutcome::OpenStart:
        setOpenPane(id, kStartSide);
        break;
    case SwipeOutcome::OpenEnd:
        setOpenPane(id, kEndSide);
        break;
    case SwipeOutcome::Dismiss:
        if (m_openRowId == id)
            setOpenPane({}, 0);
        setDismissing(id, true);
        break;
    }
    return int(outcome);
}

void MailboxState::closeSwipe()
{
    setOpenPane({}, 0);
}

void MailboxState::swipeAction(const QString &id, int side)
{
    closeSwipe();
    const std::shared_ptr<Email> email = model().find(id);
    if (!email)
        return;
    const SwipeChoice choice = swipeChoice(email->tags);
    const std::optional<MailAction> action = side == kStartSide ? std::optional(choice.start) : choice.end;
    if (action)
        startDetached(runSwipeAction(*action, id, false), QStringLiteral("a mail action from a swipe"));
}

void MailboxState::dismissRow(const QString &id)
{
    const std::shared_ptr<Email> email = model().find(id);
    if (!email) {
        setDismissing(id, false);
        return;
    }
    startDetached(runSwipeAction(swipeChoice(email->tags).start, id, true),
                  QStringLiteral("a mail action from a full swipe"));
}

QCoro::Task<> MailboxState::runSwipeAction(MailAction action, QString id, bool dismissed)
{
    QPointer<MailboxState> self(this);
    EmailService &emails = m_emails;
    const ActionOutcome outcome = co_await mail_commands::performWithUndo(emails, action, id);
    if (!self)
        co_return;
    // Done, the row has left the list (an Undo brings it back whole); refused, it comes back.
    if (dismissed)
        setDismissing(id, false);
    if (!outcome.done)
        returnCursor(id);
}

void MailboxState::returnCursor(const QString &id)
{
    // Refused by the server, the message is back in its row and still open: the cursor that went
    // on to the next row while it was away comes back to it.
    if (m_cursorId == id || model().rowOf(id) < 0 || m_emails.selectedEmailId() != id)
        return;
    setCursor(id);
    Q_EMIT revealRow(m_cursorRow);
}

void MailboxState::clearEditorForNewSelection()
{
    ServiceRegistry::instance().find<TextEditorController>().clear();
}
