#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

// A short-lived message for the user, shown at the top of the window.
struct Notice
{
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString text MEMBER text)

public:
    enum class Kind { Error, Success, Info };
    Q_ENUM(Kind)

    Kind kind = Kind::Info;
    QString text;

    friend bool operator==(const Notice &, const Notice &) = default;
};

// The one queue of notices. Notices raised in quick succession are shown one after another,
// each for its full time: it enters, stays, then leaves, and only then does the next one enter.
// A view binds to `current` and `visible` and animates the entry and exit; tapping or swiping
// calls dismiss().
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

    // Closes the notice on screen at once (tap or swipe); the next one follows its exit.
    Q_INVOKABLE void dismiss();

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

    void showNext();
    void leave();
    void onTimer();

    std::deque<Notice> m_pending;
    Notice m_current;
    bool m_active = false;
    bool m_visible = false;
    Phase m_phase = Phase::Idle;
    QTimer m_timer;
    int m_displayMs = kDefaultDisplayMs;
    int m_transitionMs = kDefaultTransitionMs;
};
