#pragma once

#include "platform/notify/DesktopNotifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <memory>

// Desktop notifications through the freedesktop notification service on the session bus. A
// click on the notification arrives as its "default" action and runs the notification's handler.
class FreedesktopNotifier : public QObject, public DesktopNotifier
{
    Q_OBJECT

public:
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // True when a notification service answers on the bus.
    bool isAvailable() const;

    QCoro::Task<> setup(QString appName, QString shortcutPolicy) override;
    QCoro::Task<> show(DesktopNotification notification) override;

    // The notifier for this machine: the freedesktop service when one answers, else a notifier
    // that only writes each notification to the log.
    static std::unique_ptr<DesktopNotifier> createForThisDesktop();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QString m_appName = QStringLiteral("Ostrel");
    QHash<uint, std::function<void()>> m_clickHandlers;
};
