#include "platform/notify/FreedesktopNotifier.h"

#include "platform/logging/Logger.h"

#include <QCoroDBusPendingReply>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

bool FreedesktopNotifier::isAvailable() const
{
    return m_bus.isConnected() && m_bus.interface() && m_bus.interface()->isServiceRegistered(kService).value();
}

QCoro::Task<> FreedesktopNotifier::setup(QString appName, QString)
{
    m_appName = std::move(appName);
    co_return;
}

QCoro::Task<> FreedesktopNotifier::show(DesktopNotification notification)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), notification.silent);
    hints.insert(QStringLiteral("desktop-entry"), m_appName.toLower());
    // "default" is the click on the notification itself, not a button.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Open")};
    call << m_appName << uint(0) << QString() << notification.title << notification.body << actions << hints
         << int(-1);
    const QDBusPendingReply<uint> reply = co_await QDBusPendingReply<uint>(m_bus.asyncCall(call));
    if (reply.isError()) {
        qCWarning(logUi).noquote() << "the notification could not be shown:" << reply.error().message();
        co_return;
    }
    if (notification.onClick)
        m_clickHandlers.insert(reply.value(), std::move(notification.onClick));
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != u"default")
        return;
    const auto handler = m_clickHandlers.take(id);
    if (handler)
        handler();
}

void FreedesktopNotifier::onNotificationClosed(uint id, uint)
{
    // The service closes a notification after its action as well; a closed one is never clicked.
    m_clickHandlers.remove(id);
}

std::unique_ptr<DesktopNotifier> FreedesktopNotifier::createForThisDesktop()
{
    auto notifier = std::make_unique<FreedesktopNotifier>();
    if (notifier->isAvailable())
        return notifier;
    qCInfo(logUi) << "no desktop notification service answers; new mail is announced in the log only";
    return std::make_unique<RecordingNotifier>();
}
