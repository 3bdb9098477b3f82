#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

// A short-lived message for the user, shown at the top of the window. A notice may offer one
// action (a button labelled `actionLabel`, "Undo"); the queue keeps the action itself under
// `actionId` (0: none) and runs it through NoticeQueue::triggerAction().
struct Notice
{
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString actionLabel MEMBER actionLabel)

public:
    enum class Kind { Error, Success, Info };
    Q_ENUM(Kind)

    Kind kind = Kind::Info;
    QString text;
    QString actionLabel;
    quint64 actionId = 0;

    friend bool operator==(const Notice &, const Notice &) = default;
};

// The one queue of notices. A notice enters, stays, then leaves by itself, or at once when tapped
// or swiped (dismiss()). What the user just did is what matters: a new notice replaces a success
// or info notice on screen at once, so a burst of actions never builds a queue of their notices.
// An error is never held behind a success: while an error is on screen, later errors wait in
// order and, after them, only the latest of the other notices. A notice without an action that
// equals the one on screen (not yet leaving) or one still waiting is dropped.
// A view binds to `current` and `visible` and animates the entry and exit.
// Actions ("Undo"): the latest offered action stays runnable, once, for `undoWindowMs` after it
// was offered, also once its notice has gone or was replaced (triggerLatestAction(), Ctrl+Z);
// its notice's button runs it while that notice is on screen (triggerAction()). A newer offer,
// or clearing the queue, drops it unrun.
class NoticeQueue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY currentChanged)
    Q_PROPERTY(Notice current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(int transitionMs READ transitionMs CONSTANT)
    Q_PROPERTY(int displayMs READ displayMs CONSTANT)

public:
    static constexpr int kDefaultDisplayMs = 2000;
    static constexpr int kDefaultTransitionMs = 1000;
    static constexpr int kDefaultUndoWindowMs = 30'000;

    explicit NoticeQueue(QObject *parent = nullptr);

    static NoticeQueue &instance();

    void enqueue(Notice notice);
    // A notice offering an action under the button `actionLabel`.
    void enqueue(Notice notice, const QString &actionLabel, std::function<void()> action);

    // Closes the notice on screen at once (tap or swipe); the next one follows its exit.
    Q_INVOKABLE void dismiss();
    // Runs the action of the notice on screen, when it has one not yet run, and dismisses it.
    Q_INVOKABLE void triggerAction();
    // Whether the notice on screen has an action that triggerAction() would run.
    bool hasAction() const;
    // Runs the latest offered action when it is still runnable (not run, not older than the undo
    // window); its notice, on screen or waiting, goes with it. False when there was none to run.
    bool triggerLatestAction();
    bool hasLatestAction() const;

    bool isActive() const { return m_active; }
    Notice current() const { return m_current; }
    bool isVisible() const { return m_visible; }
    int pendingCount() const { return int(m_waitingErrors.size()) + (m_waitingOther ? 1 : 0); }
    int displayMs() const { return m_displayMs; }
    int transitionMs() const { return m_transitionMs; }

    // Shorter times for tests; the program keeps the defaults.
    void setTiming(int displayMs, int transitionMs);
    void setUndoWindow(int undoWindowMs);
    // Drops everything, shown or pending (tests).
    void clear();

Q_SIGNALS:
    void currentChanged();
    void visibleChanged();
    void pendingCountChanged();
    void noticeShown(const Notice &notice);

private:
    enum class Phase { Idle, Showing, Leaving };

    // The latest offered action, under its notice's actionId.
    struct Offer
    {
        quint64 id = 0;
        std::function<void()> action;
        QDeadlineTimer until;
    };

    bool isShownOrWaiting(const Notice &notice) const;
    void show(Notice notice);
    void showNext();
    void leave();
    void onTimer();
    std::function<void()> takeOffer();

    std::deque<Notice> m_waitingErrors;
    std::optional<Notice> m_waitingOther; // the latest success or info raised behind an error
    Offer m_offer;
    quint64 m_lastActionId = 0;
    Notice m_current;
    bool m_active = false;
    bool m_visible = false;
    Phase m_phase = Phase::Idle;
    QTimer m_timer;
    int m_displayMs = kDefaultDisplayMs;
    int m_transitionMs = kDefaultTransitionMs;
    int m_undoWindowMs = kDefaultUndoWindowMs;
};
