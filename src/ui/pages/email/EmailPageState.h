#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The mailbox page's state. It holds nothing: every build asks, on desktop, for a resizable
// window (signing out fixes the window's size; the mailbox gives the freedom back).
class EmailPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit EmailPageState(QObject *parent = nullptr);

    Q_INVOKABLE void build();
};
