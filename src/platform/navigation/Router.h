#pragma once

#include <QObject>
#include <QStringList>

// Navigation by route name: navigating pushes a page for the route on top of the current one,
// going back pops it. Only route names travel between parts of the program; the view layer
// observes the stack and builds the pages.
class Router : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY routeChanged)
    Q_PROPERTY(QStringList stack READ stack NOTIFY routeChanged)

public:
    explicit Router(QString initialRoute = {}, QObject *parent = nullptr);

    Q_INVOKABLE void navigate(const QString &route);
    Q_INVOKABLE void back();
    void reset(const QString &initialRoute);
    // Leaves `route` alone on the stack: goes back to it when it is the first page (its page
    // stays as it was), else replaces the whole stack with it. Nothing when it is already alone.
    void showOnly(const QString &route);

    QString currentRoute() const { return m_stack.isEmpty() ? QString() : m_stack.last(); }
    QStringList stack() const { return m_stack; }

Q_SIGNALS:
    void routeChanged();
    void pushed(const QString &route);
    void popped(const QString &route);

private:
    QStringList m_stack;
};
