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
    return std::find(m_pending.cbegin(), m_pending.cend(), notice) != m_pending.cend();
}

void NoticeQueue::enqueue(Notice notice)
{
    // A burst of the same failure (one per message of an import, say) says it once. A notice
    // with an action is never merged: each action is its own.
    if (notice.actionId == 0 && isShownOrWaiting(notice))
        return;
    m_pending.push_back(std::move(notice));
    Q_EMIT pendingCountChanged();
    if (m_phase == Phase::Idle)
        showNext();
}

void NoticeQueue::enqueue(Notice notice, const QString &actionLabel, std::function<void()> action)
{
    notice.actionLabel = actionLabel;
    notice.actionId = ++m_lastActionId;
    m_actions.emplace(notice.actionId, std::move(action));
    enqueue(std::move(notice));
}

bool NoticeQueue::hasAction() const
{
    return m_active && m_actions.count(m_current.actionId) != 0;
}

void NoticeQueue::triggerAction()
{
    if (!hasAction())
        return;
    const auto found = m_actions.find(m_current.actionId);
    const std::function<void()> action = std::move(found->second);
    m_actions.erase(found);
    dismiss();
    // Last: the action may raise notices of its own.
    if (action)
        action();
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

void NoticeQueue::clear()
{
    m_timer.stop();
    m_pending.clear();
    m_actions.clear();
    m_phase = Phase::Idle;
    m_active = false;
    m_visible = false;
    m_current = {};
    Q_EMIT pendingCountChanged();
    Q_EMIT visibleChanged();
    Q_EMIT currentChanged();
}

void NoticeQueue::showNext()
{
    m_actions.erase(m_current.actionId);
    if (m_pending.empty()) {
        m_phase = Phase::Idle;
        m_active = false;
        Q_EMIT currentChanged();
        return;
    }
    m_current = std::move(m_pending.front());
    m_pending.pop_front();
    m_phase = Phase::Showing;
    m_active = true;
    m_visible = true;
    Q_EMIT pendingCountChanged();
    Q_EMIT currentChanged();
    Q_EMIT visibleChanged();
    Q_EMIT noticeShown(m_current);
    // The display time starts once the entry motion has finished.
    m_timer.start(m_transitionMs + m_displayMs);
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
