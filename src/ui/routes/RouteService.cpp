#include "ui/routes/RouteService.h"

#include "platform/navigation/Router.h"
#include "platform/registry/ServiceRegistry.h"
#include "ui/routes/RouteTable.h"

#include <QQmlEngine>

RouteService::RouteService(Router &router, QObject *parent)
    : QObject(parent)
    , m_router(&router)
{
    // A push or pop arrives before the router's change signal; a change without one is a reset.
    connect(&router, &Router::pushed, this, [this](const QString &route) {
        m_stepPending = true;
        Q_EMIT pushed(route);
    });
    connect(&router, &Router::popped, this, [this](const QString &route) {
        m_stepPending = true;
        Q_EMIT popped(route);
    });
    connect(&router, &Router::routeChanged, this, [this] {
        if (!std::exchange(m_stepPending, false))
            Q_EMIT reset();
        Q_EMIT currentRouteChanged();
    });
}

RouteService *RouteService::create(QQmlEngine *engine, QJSEngine *)
{
    // One per engine, over the one router of the process.
    return new RouteService(ServiceRegistry::instance().find<Router>(), engine);
}

QString RouteService::getCurrentRotue() const
{
    return m_router ? m_router->currentRoute() : QString();
}

QStringList RouteService::stack() const
{
    return m_router ? m_router->stack() : QStringList();
}

void RouteService::navigate(const QString &route)
{
    if (!m_router)
        return;
    // A top-level screen replaces the stack (the bottom bar's "Email" from a message's page
    // leaves one mailbox, not a second over the first); a message's page is pushed.
    if (route_table::isScreen(route))
        m_router->showOnly(route);
    else
        m_router->navigate(route);
}

void RouteService::back()
{
    if (m_router)
        m_router->back();
}

void RouteService::resetTo(const QString &route)
{
    if (m_router)
        m_router->reset(route);
}

QString RouteService::patternOf(const QString &route)
{
    const std::optional<RouteMatch> found = route_table::match(route);
    return found ? found->pattern : QString();
}

QVariantMap RouteService::paramsOf(const QString &route)
{
    const std::optional<RouteMatch> found = route_table::match(route);
    return found ? found->params : QVariantMap();
}
