/*
 * Records notifications in a list and replays a click on one; neither coroutine awaits anything.
 */
#include "platform/notify/DesktopNotifier.h"

#include "platform/logging/Logger.h"

QCoro::Task<> RecordingNotifier::setup(QString name, QString)
{
    appName = std::move(name);
    co_return;
}

QCoro::Task<> RecordingNotifier::show(DesktopNotification notification)
{
    qCDebug(logUi).noquote() << "notification:" << notification.title;
    shown.append(std::move(notification));
    co_return;
}

bool RecordingNotifier::click(const QString &identifier) const
{
    // The oldest match wins when an identifier repeats, and one without a handler still counts as
    // found.
    for (const DesktopNotification &notification : shown) {
        if (notification.identifier == identifier) {
            if (notification.onClick)
                notification.onClick();
            return true;
        }
    }
    return false;
}
