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

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QString desktopEntry, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_desktopEntry(std::move(desktopEntry))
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

QString FreedesktopNotifier::escapeMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += u"&amp;";
        else if (c == u'<')
            escaped += u"&lt;";
        else if (c == u'>')
            escaped += u"&gt;";
        else
            escaped += c;
    }
    return escaped;
}

QCoro::Task<bool> FreedesktopNotifier::bodyIsMarkup()
{
    if (m_bodyIsMarkup)
        co_return *m_bodyIsMarkup;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> pending = m_bus.asyncCall(call);
    const QDBusPendingReply<QStringList> reply = co_await pending;
    // A service that does not say is taken to read markup: escaping is then the safe side. Where
    // none could be started, the next one to come up is asked again.
    const bool markup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
    if (!reply.isError() || reply.error().type() == QDBusError::UnknownMethod)
        m_bodyIsMarkup = markup;
    co_return markup;
}

QCoro::Task<> FreedesktopNotifier::show(DesktopNotification notification)
{
    // The body carries text from the mail (a message's preview): a service that reads markup would
    // show its tags and load an <img> from wherever it points, so it goes as plain text.
    const bool markup = co_await bodyIsMarkup();
    const QString body = markup ? escapeMarkup(notification.body) : notification.body;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), notification.silent);
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    if (!notification.category.isEmpty())
        hints.insert(QStringLiteral("category"), notification.category);
    // "default" is the click on the notification itself, not a button.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Open")};
    call << m_appName << uint(0) << m_desktopEntry << notification.title << body << actions << hints << int(-1);
    // Sent as it is, with no question first whether the service runs: the bus starts it if needed.
    QDBusPendingReply<uint> pending = m_bus.asyncCall(call);
    const QDBusPendingReply<uint> reply = co_await pending;
    if (reply.isError()) {
        qCWarning(logUi).noquote() << "no desktop notification service could show" << notification.title << "-"
                                   << reply.error().message();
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
    if (QDBusConnection::sessionBus().isConnected())
        return std::make_unique<FreedesktopNotifier>();
    qCInfo(logUi) << "no session bus; new mail is announced in the log only";
    return std::make_unique<RecordingNotifier>();
}
