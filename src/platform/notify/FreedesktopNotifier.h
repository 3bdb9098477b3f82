#pragma once

#include "platform/notify/DesktopNotifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <memory>
#include <optional>

// Desktop notifications through the freedesktop notification service on the session bus. Each
// one is sent whether or not the service runs at that moment: the bus starts a service that is
// installed but not running (notification daemons are usually started on demand), so one that
// comes up after the program is used as well. Only a call that fails is written to the log in
// place of the notification. A click on the notification arrives as its "default" action and
// runs the notification's handler.
// The body is always shown as plain text: when the service reads bodies as markup (it lists
// "body-markup" among its capabilities, or does not answer that question), the body's "&", "<"
// and ">" are sent escaped. The summary is plain text for every service.
class FreedesktopNotifier : public QObject, public DesktopNotifier
{
    Q_OBJECT

public:
    // `desktopEntry` names the installed desktop entry (without ".desktop") and the icon shown
    // with each notification, the same name in the icon theme.
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QString desktopEntry = QStringLiteral("ostrel"), QObject *parent = nullptr);

    // True when a notification service runs on the bus now (one that the bus would start is not).
    bool isAvailable() const;

    QCoro::Task<> setup(QString appName, QString shortcutPolicy) override;
    QCoro::Task<> show(DesktopNotification notification) override;

    // The notifier for this machine: the freedesktop service where a session bus runs, else a
    // notifier that only writes each notification to the log.
    static std::unique_ptr<DesktopNotifier> createForThisDesktop();

    // `text` with "&", "<" and ">" written as markup entities.
    static QString escapeMarkup(const QString &text);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    // Whether the service reads the body as markup; asked at the first notification, and again
    // while no service has answered.
    QCoro::Task<bool> bodyIsMarkup();

    QDBusConnection m_bus;
    QString m_desktopEntry;
    std::optional<bool> m_bodyIsMarkup;
    QString m_appName = QStringLiteral("Ostrel");
    QHash<uint, std::function<void()>> m_clickHandlers;
};
