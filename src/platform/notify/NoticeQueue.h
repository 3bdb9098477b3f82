#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <unordered_map>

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

// The one queue of notices. Notices raised in quick succession are shown one after another,
// each for its full time: it enters, stays, then leaves, and only then does the next one enter.
// A view binds to `current` and `visible` and animates the entry and exit; tapping or swiping
// calls dismiss(). A notice with an action keeps it runnable, once, for as long as the notice is
// on screen (its exit motion included): its button calls triggerAction(). Once the notice has
// gone, or the queue is cleared, the action is dropped unrun.
// The same notice repeated in a burst is shown once: a notice without an action that equals the
// one on screen (not yet leaving) or one still waiting is dropped.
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

    bool isActive() const { return m_active; }
    Notice current() const { return m_current; }
    bool isVisible() const { return m_visible; }
    int pendingCount() const { return int(m_pending.size()); }
    int displayMs() const { return m_displayMs; }
    int transitionMs() const { return m_transitionMs; }

    // Shorter times for tests; the program keeps the defaults.
    void setTiming(int displayMs, int transitionMs);
    // Drops everything, shown or pending (tests).
    void clear();

Q_SIGNALS:
    void currentChanged();
    void visibleChanged();
    void pendingCountChanged();
    void noticeShown(const Notice &notice);

private:
    enum class Phase { Idle, Showing, Leaving };

    bool isShownOrWaiting(const Notice &notice) const;
    void showNext();
    void leave();
    void onTimer();

    std::deque<Notice> m_pending;
    std::unordered_map<quint64, std::function<void()>> m_actions; // by Notice::actionId
    quint64 m_lastActionId = 0;
    Notice m_current;
    bool m_active = false;
    bool m_visible = false;
    Phase m_phase = Phase::Idle;
    QTimer m_timer;
    int m_displayMs = kDefaultDisplayMs;
    int m_transitionMs = kDefaultTransitionMs;
};
