#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class LoginPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit LoginPageState(QObject *parent = nullptr);
};
