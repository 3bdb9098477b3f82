#pragma once

#include "domain/email/MailAction.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class EmailListModel;
class EmailService;
class QQuickWindow;
class Router;

// The mail list's view state: the keyboard cursor, the swipe panes of its rows and the actions
// they start. Mail changes only through the mail service; this class decides which action a key
// or a pane stands for and offers the way back ("Undo") once an action is done.
//
// Cursor. The row the keyboard works on, by message id. It follows the mail service's selection
// (a click, a notification) and moves with the arrow keys, J/K, Home and End, each move opening
// the message as a click does (without going to the message's own page on a narrow window; Return
// does that). When the cursor's message leaves the list (trashed, archived, deleted), the message
// that takes its row takes the cursor; after a key's action it is opened too. When the server
// refuses that action, the message comes back and so does the cursor. A mailbox emptied
// as a whole (a logout) leaves no cursor.
//
// Swipe. At most one row has a pane open (`openRowId`, `openSide`: 1 the start pane, -1 the end
// pane); a drag on another row, a scroll or a new list closes it. A row dragged past three
// quarters of its width is dismissed: it stays in `dismissingIds` while it slides out and
// collapses, then its start action runs; a refused action brings the row back.
//
// Undo. After a done trash, archive, pin or unpin (by swipe or key), in any folder, a notice says
// what was done and offers "Undo", which gives the message back the tags it had before
// (EmailService::restoreTags); Ctrl+Z does the same for the last action for 30 seconds, also
// once the notice has gone. Deleting has no way back.
class MailboxState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double screenWidth READ screenWidth WRITE setScreenWidth NOTIFY screenWidthChanged)
    Q_PROPERTY(QString cursorId READ cursorId NOTIFY cursorChanged)
    Q_PROPERTY(QString openRowId READ openRowId NOTIFY swipeChanged)
    Q_PROPERTY(int openSide READ openSide NOTIFY swipeChanged)
    Q_PROPERTY(QStringList dismissingIds READ dismissingIds NOTIFY dismissingIdsChanged)
    // A row is pressed or dragged: views around the list that also take sideways drags (the
    // phone's folder tabs) leave this one to the row.
    Q_PROPERTY(bool rowHeld READ isRowHeld NOTIFY rowHeldChanged)
    // The view that works the keys (the list). Whenever the keyboard lands on one of its containers
    // (the page as it is shown, or shown again when the page above it leaves) rather than on a
    // control, it goes on to this view, so the keys work without a click first.
    Q_PROPERTY(QQuickItem *keyboardHome READ keyboardHome WRITE setKeyboardHome NOTIFY keyboardHomeChanged)
    // The shortcuts dialog's lines: { keys, description }.
    Q_PROPERTY(QVariantList shortcuts READ shortcuts CONSTANT)
    // The keys that work the list from anywhere in its window, as window shortcuts (portable key
    // sequence texts): they act wherever the keyboard is, on a button of the menu or on nothing at
    // all (after a dialog, a notice's "Undo", a send), while the list is shown and nothing takes
    // typed text (acceptsShortcuts). Return, Enter and Space are not among them: they press
    // whatever control has the keyboard, and open a message from the list itself.
    Q_PROPERTY(QStringList windowKeys READ windowKeys CONSTANT)

public:
    // What a key does on the list.
    enum class Command { None, Previous, Next, First, Last, Open, Act, Reply, Forward, Compose, FocusSearch, ShowShortcuts, Undo };
    struct KeyRule
    {
        Command command = Command::None;
        std::optional<MailAction> action; // with Command::Act

        friend bool operator==(const KeyRule &, const KeyRule &) = default;
    };
    // The actions of a row's panes: the start pane always, the end pane not in the trash.
    struct SwipeChoice
    {
        MailAction start = MailAction::Trash;
        std::optional<MailAction> end;

        friend bool operator==(const SwipeChoice &, const SwipeChoice &) = default;
    };
    enum class SwipeOutcome { Close, OpenStart, OpenEnd, Dismiss };
    Q_ENUM(SwipeOutcome)

    static constexpr int kStartSide = 1;
    static constexpr int kEndSide = -1;

    explicit MailboxState(QObject *parent = nullptr);
    MailboxState(EmailService &emails, Router &router, QObject *parent = nullptr);

    // The rules, by the row's tags.
    static SwipeChoice swipeChoice(const QStringList &tags);
    // `text` is what the key types ("#", "?", "/" are read by their text, whatever the layout).
    static KeyRule keyRule(int key, Qt::KeyboardModifiers modifiers, const QString &text, const QStringList &tags);
    // The row a move lands on from `current` (-1: none) in a list of `count` rows; -1 when empty.
    static int stepRow(int current, int count, Command move);
    // A release of a drag that left the row's face at `offset` (positive towards the start pane's
    // side) in a row `width` wide.
    static SwipeOutcome settleOutcome(double offset, double width, bool hasEndPane);
    // How far a drag may carry the face: the whole width towards the start pane (it can be swiped
    // away), half of it towards the end pane, none where there is no end pane.
    static double clampOffset(double offset, double width, bool hasEndPane);

    double screenWidth() const { return m_screenWidth; }
    void setScreenWidth(double width);
    const QString &cursorId() const { return m_cursorId; }
    const QString &openRowId() const { return m_openRowId; }
    int openSide() const { return m_openSide; }
    const QStringList &dismissingIds() const { return m_dismissingIds; }
    bool isRowHeld() const { return !m_heldRowId.isEmpty(); }
    QQuickItem *keyboardHome() const;
    void setKeyboardHome(QQuickItem *item);
    static QVariantList shortcuts();
    static QStringList windowKeys();

    // Whether the window keys may act while `focused` has the keyboard (nullptr: nothing has it):
    // not while it takes typed text (a text field, the editor, the quick reply), or "j" would
    // move the list instead of being typed. Read-only text (a message's subject) does not count.
    // A dialog or a pop-up menu holds the keys back by itself: Qt's shortcuts wait while a modal
    // pop-up, or one that Escape closes, is open.
    Q_INVOKABLE static bool acceptsShortcuts(QQuickItem *focused);

    // A click on a row: on a narrow window (at most 1024 wide) its own page "/emails/<id>" is
    // pushed; the compose and reply forms close, the editor is cleared, and the message opens.
    // A click on a row whose pane is open only closes the pane.
    Q_INVOKABLE void onEmailPreviewClick(const QString &id);
    // A key pressed on the list; whether it did something. A key that works the rows (a move, an
    // action) gives the list the keyboard, so that its cursor shows and Return opens.
    Q_INVOKABLE bool handleKey(int key, int modifiers, const QString &text);
    // One of the window keys (a `windowKeys` text) pressed: as that key on the list.
    Q_INVOKABLE bool handleShortcut(const QString &sequence);

    // Swipes, from the rows.
    // A row tells when the pointer holds it (pressed, or dragging its face) and when it lets go.
    Q_INVOKABLE void holdRow(const QString &id, bool held);
    Q_INVOKABLE void beginSwipe(const QString &id);
    // The drag ended with the face at `offset`: the pane opens or closes, or the row goes.
    Q_INVOKABLE int settleSwipe(const QString &id, double offset, double width, bool hasEndPane);
    Q_INVOKABLE void closeSwipe();
    // The pressed action of an open pane (side 1: start, -1: end).
    Q_INVOKABLE void swipeAction(const QString &id, int side);
    // The dismissed row has slid out and collapsed: its start action runs.
    Q_INVOKABLE void dismissRow(const QString &id);

    // A newly selected message clears the shared body (the reply and compose forms' document),
    // so that a reply typed for one message never shows under the next. A compose form that was
    // open has taken its draft by then: it closes as the compose flag goes off.
    static void clearEditorForNewSelection();

Q_SIGNALS:
    void screenWidthChanged();
    void cursorChanged();
    void swipeChanged();
    void dismissingIdsChanged();
    void rowHeldChanged();
    void keyboardHomeChanged();
    // The view scrolls the row into sight.
    void revealRow(int row);
    void searchRequested();
    void shortcutsRequested();

private:
    EmailListModel &model() const;
    bool isNarrow() const;
    void open(const QString &id, bool navigate);
    QCoro::Task<> openMessage(QString id, quint64 generation);
    void setCursor(const QString &id);
    void setOpenPane(const QString &id, int side);
    void setDismissing(const QString &id, bool dismissing);
    void followRemovedCursor();
    // After a refused action: the cursor back on the message it was on, when that is open again.
    void returnCursor(const QString &id);
    void watchWindow(QQuickWindow *window);
    void bringKeyboardHome();
    void takeKeyboard();
    void onModelReset();
    QCoro::Task<> actOnCursor(MailAction action);
    QCoro::Task<> runSwipeAction(MailAction action, QString id, bool dismissed);

    EmailService &m_emails;
    QPointer<Router> m_router;
    double m_screenWidth = 0;
    QString m_cursorId;
    int m_cursorRow = -1; // where the cursor was last seen, for the row that takes its place
    // An opening of this list's is under way (the latest of them is generation m_openGeneration).
    bool m_opening = false;
    quint64 m_openGeneration = 0;
    QString m_openRowId;
    int m_openSide = 0;
    QStringList m_dismissingIds;
    QString m_heldRowId;
    QPointer<QQuickItem> m_keyboardHome;
    QMetaObject::Connection m_windowWatch;
    QMetaObject::Connection m_focusWatch;
};
