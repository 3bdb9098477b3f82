/*
 * Keeps the open routes in a list whose last entry is the current page, and changes it before
 * emitting, so slots already see the new stack.
 */
#include "platform/navigation/Router.h"

Router::Router(QString initialRoute, QObject *parent)
    : QObject(parent)
{
    if (!initialRoute.isEmpty())
        m_stack.append(std::move(initialRoute));
}

void Router::navigate(const QString &route)
{
    m_stack.append(route);
    Q_EMIT pushed(route);
    Q_EMIT routeChanged();
}

void Router::back()
{
    // The first page stays: there is nothing to go back to from it.
    if (m_stack.size() <= 1)
        return;
    const QString route = m_stack.takeLast();
    Q_EMIT popped(route);
    Q_EMIT routeChanged();
}

void Router::reset(const QString &initialRoute)
{
    m_stack = {initialRoute};
    Q_EMIT routeChanged();
}

void Router::showOnly(const QString &route)
{
    if (m_stack.isEmpty() || m_stack.constFirst() != route) {
        reset(route);
        return;
    }
    // Each step emits `popped`, whereas `reset` drops routes with `routeChanged` alone.
    while (m_stack.size() > 1)
        back();
}
