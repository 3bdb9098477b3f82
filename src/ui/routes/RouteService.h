#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class Router;

// The route stack as views see it: the route on top, navigation by name, and the pushes, pops
// and resets that the root view's page stack follows. Everything goes through the registry's
// Router, so C++ services and QML navigate the same stack.
class RouteService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString currentRoute READ getCurrentRotue NOTIFY currentRouteChanged)
    Q_PROPERTY(QStringList stack READ stack NOTIFY currentRouteChanged)

public:
    explicit RouteService(Router &router, QObject *parent = nullptr);

    static RouteService *create(QQmlEngine *, QJSEngine *);

    // The name of the route on top, for example "/emails" or "/emails/4f2a".
    Q_INVOKABLE QString getCurrentRotue() const;
    QStringList stack() const;

    // Pushes a message's page; a top-level screen replaces the whole stack instead.
    Q_INVOKABLE void navigate(const QString &route);
    Q_INVOKABLE void back();
    // Replaces the whole stack with one route (the first screen).
    Q_INVOKABLE void resetTo(const QString &route);

    // The table entry of a route ("/emails/4f2a" is "/emails/:id"), empty for a name outside the
    // table, and its parameters ({ id: "4f2a" }).
    Q_INVOKABLE static QString patternOf(const QString &route);
    Q_INVOKABLE static QVariantMap paramsOf(const QString &route);

Q_SIGNALS:
    void currentRouteChanged();
    void pushed(const QString &route);
    void popped(const QString &route);
    // The whole stack was replaced (Router::reset): rebuild from `stack`.
    void reset();

private:
    QPointer<Router> m_router;
    bool m_stepPending = false;
};
