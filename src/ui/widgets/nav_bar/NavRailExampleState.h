#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The navigation rail's state: its destinations, the selected one, and signing out. Only the
// mail destination is available; the others are shown but cannot be selected.
class NavRailExampleState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    // One map per destination, in rail order: { glyph, label, disabled }.
    Q_PROPERTY(QVariantList destinations READ destinations CONSTANT)

public:
    explicit NavRailExampleState(QObject *parent = nullptr);

    int selectedIndex() const { return m_selectedIndex; }
    QVariantList destinations() const;

    // Selects the destination at `position`; unavailable or unknown positions keep the selection.
    Q_INVOKABLE void changeDestination(int position);
    // The log-out button: starts logUserOut without waiting.
    Q_INVOKABLE void handleLogout();

    // Signs the user out; the app state then shows the login screen in its own window.
    QCoro::Task<> logUserOut();

    static QVariantMap createDestinations(const QString &glyph, const QString &label, bool disabled);

Q_SIGNALS:
    void selectedIndexChanged();

private:
    int m_selectedIndex = 0;
};
