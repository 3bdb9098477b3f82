#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The navigation rail's state: the selected destination.
class NavRailExampleState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)

public:
    explicit NavRailExampleState(QObject *parent = nullptr);

    int selectedIndex() const { return m_selectedIndex; }

Q_SIGNALS:
    void selectedIndexChanged();

private:
    int m_selectedIndex = 0;
};
