#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class ImportEmailAccountModalState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ImportEmailAccountModalState(QObject *parent = nullptr);
};
