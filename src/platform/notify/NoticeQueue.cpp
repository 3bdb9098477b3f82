#include "platform/notify/NoticeQueue.h"

#include <algorithm>

NoticeQueue::NoticeQueue(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NoticeQueue::onTimer);
}

NoticeQueue &NoticeQueue::instance()
{
    static NoticeQueue queue;
    return queue;
}

bool NoticeQueue::isShownOrWaiting(const Notice &notice) const
{
    if (m_visible && m_current == notice)
        return true;
    if (m_waitingOther == notice)
        return true;
    return std::find(m_waitingErrors.cbegin(), m_waitingErrors.cend(), notice) != m_waitingErrors.cend();
}

void NoticeQueue::enqueue(Notice notice)
{
    // A burst of the same failure (one per message of an import, say) says it once. A notice
    // with an action is never merged: each action is its own.
    if (notice.actionId == 0 && isShownOrWaiting(notice))
        return;
    // Only an error on screen holds what follows: it may be the one thing the user must read.
    if (m_phase != Phase::Idle && m_current.kind == Notice::Kind::Error) {
        if (notice.kind == Notice::Kind::Error)
            m_waitingErrors.push_back(std::move(notice));
        else
            m_waitingOther = std::move(notice);
        Q_EMIT pendingCountChanged();
        return;
    }
    show(std::move(notice));
}

void NoticeQueue::enqueue(Notice notice, const QString &actionLabel, std::function<void()> action)
{
    notice.actionLabel = actionLabel;
    notice.actionId = ++m_lastActionId;
    m_offer = {notice.actionId, std::move(action), QDeadlineTimer(m_undoWindowMs)};
    enqueue(std::move(notice));
}

bool NoticeQueue::hasAction() const
{
    return m_active && m_current.actionId != 0 && m_offer.id == m_current.actionId && m_offer.action;
}

std::function<void()> NoticeQueue::takeOffer()
{
    std::function<void()> action = std::move(m_offer.action);
    m_offer = {};
    return action;
}

void NoticeQueue::triggerAction()
{
    if (!hasAction())
        return;
    const std::function<void()> action = takeOffer();
    dismiss();
    // Last: the action may raise notices of its own.
    action();
}

bool NoticeQueue::hasLatestAction() const
{
    return m_offer.action && !m_offer.until.hasExpired();
}

bool NoticeQueue::triggerLatestAction()
{
    if (!hasLatestAction())
        return false;
    const quint64 id = m_offer.id;
    const std::function<void()> action = takeOffer();
    // Its notice would offer what has been done already.
    if (m_waitingOther && m_waitingOther->actionId == id) {
        m_waitingOther.reset();
        Q_EMIT pendingCountChanged();
    }
    if (m_active && m_current.actionId == id)
        dismiss();
    action();
    return true;
}

void NoticeQueue::dismiss()
{
    if (m_phase == Phase::Showing)
        leave();
}

void NoticeQueue::setTiming(int displayMs, int transitionMs)
{
    m_displayMs = displayMs;
    m_transitionMs = transitionMs;
}

void NoticeQueue::setUndoWindow(int undoWindowMs)
{
    m_undoWindowMs = undoWindowMs;
}

void NoticeQueue::clear()
{
    m_timer.stop();
    m_waitingErrors.clear();
    m_waitingOther.reset();
    m_offer = {};
    m_phase = Phase::Idle;
    m_active = false;
    m_visible = false;
    m_current = {};
    Q_EMIT pendingCountChanged();
    Q_EMIT visibleChanged();
    Q_EMIT currentChanged();
}

void NoticeQueue::show(Notice notice)
{
    const bool wasVisible = m_visible;
    m_current = std::move(notice);
    m_phase = Phase::Showing;
    m_active = true;
    m_visible = true;
    Q_EMIT currentChanged();
    if (!wasVisible)
        Q_EMIT visibleChanged();
    Q_EMIT noticeShown(m_current);
    // The display time starts once the entry motion has finished; a notice that replaces one on
    // screen is there at once but keeps the same time, so that it can be read.
    m_timer.start(m_transitionMs + m_displayMs);
}

void NoticeQueue::showNext()
{
    std::optional<Notice> next;
    if (!m_waitingErrors.empty()) {
        next = std::move(m_waitingErrors.front());
        m_waitingErrors.pop_front();
    } else if (m_waitingOther) {
        next = std::move(m_waitingOther);
        m_waitingOther.reset();
    }
    if (!next) {
        m_phase = Phase::Idle;
        m_active = false;
        Q_EMIT currentChanged();
        return;
    }
    Q_EMIT pendingCountChanged();
    show(std::move(*next));
}

void NoticeQueue::leave()
{
    m_phase = Phase::Leaving;
    m_visible = false;
    Q_EMIT visibleChanged();
    m_timer.start(m_transitionMs);
}

void NoticeQueue::onTimer()
{
    if (m_phase == Phase::Showing)
        leave();
    else if (m_phase == Phase::Leaving)
        showNext();
}
