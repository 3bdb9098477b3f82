#pragma once

#include "platform/system/Platform.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// QML: `PlatformInfo.isDesktop`, whether the program runs on a desktop (own title bar, tray).
class PlatformInfo : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isDesktop READ isDesktop CONSTANT)

public:
    explicit PlatformInfo(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    static bool isDesktop() { return isDesktopPlatform(); }
};
