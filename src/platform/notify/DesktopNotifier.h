#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

// One desktop notification.
struct DesktopNotification
{
    QString identifier;
    QString title;
    QString body;
    bool silent = false;
    QString category; // what kind of event, in the freedesktop names ("email.arrived")
    std::function<void()> onClick; // runs on the event loop when the user clicks the notification
};

// The operating system's notification service.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;

    // Prepares the notifier under the program's name. `shortcutPolicy` matters on systems that
    // need a start-menu shortcut before they show notifications.
    virtual QCoro::Task<> setup(QString appName, QString shortcutPolicy) = 0;
    virtual QCoro::Task<> show(DesktopNotification notification) = 0;
};

// Keeps every notification instead of showing it: the fake of tests, and what the program uses
// where no notification service answers (each is then only written to the log).
class RecordingNotifier : public DesktopNotifier
{
public:
    QCoro::Task<> setup(QString appName, QString shortcutPolicy) override;
    QCoro::Task<> show(DesktopNotification notification) override;

    QString appName;
    QList<DesktopNotification> shown;

    // Simulates the user's click on the notification with that identifier; false when none.
    bool click(const QString &identifier) const;
};
