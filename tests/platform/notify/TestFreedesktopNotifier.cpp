#include "platform/notify/FreedesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// Stands in for the desktop's notification service on a private bus.
class NotificationDesktop : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received
    {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Received> received;

public Q_SLOTS:
    uint Notify(const QString &appName, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        received.append({appName, summary, body, actions});
        return uint(received.size() + 100);
    }
};

class TestFreedesktopNotifier : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QString m_address;

private Q_SLOTS:
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        if (!m_bus.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed");
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void notificationIsShownAndItsClickRunsTheHandler()
    {
        QDBusConnection desktopBus = QDBusConnection::connectToBus(m_address, QStringLiteral("desktop"));
        NotificationDesktop desktop;
        QVERIFY(desktopBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &desktop,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(desktopBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        FreedesktopNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("program")));
        QVERIFY(notifier.isAvailable());
        QCoro::waitFor(notifier.setup(QStringLiteral("Ostrel"), QStringLiteral("requireCreate")));
        int clicks = 0;
        DesktopNotification notification;
        notification.identifier = QStringLiteral("n1");
        notification.title = QStringLiteral("Ostrel - ada@example.com");
        notification.body = QStringLiteral("          Hello\n        ");
        notification.onClick = [&clicks] { ++clicks; };
        QCoro::waitFor(notifier.show(notification));

        QCOMPARE(desktop.received.size(), 1);
        QCOMPARE(desktop.received.first().appName, QStringLiteral("Ostrel"));
        QCOMPARE(desktop.received.first().summary, notification.title);
        QCOMPARE(desktop.received.first().body, notification.body);
        QCOMPARE(desktop.received.first().actions.first(), QStringLiteral("default"));

        // A button of another notification changes nothing; the click on this one runs its handler once.
        const auto emitAction = [&desktopBus](uint id, const QString &key) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                             QStringLiteral("org.freedesktop.Notifications"),
                                                             QStringLiteral("ActionInvoked"));
            signal << id << key;
            desktopBus.send(signal);
        };
        emitAction(999, QStringLiteral("default"));
        emitAction(101, QStringLiteral("default"));
        emitAction(101, QStringLiteral("default"));
        QTRY_COMPARE(clicks, 1);
        QTest::qWait(50);
        QCOMPARE(clicks, 1);
        desktopBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }

    void aBusWithoutTheServiceIsNotAvailable()
    {
        FreedesktopNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("lonely")));
        QVERIFY(!notifier.isAvailable());
        // Showing anyway fails quietly, in the log only.
        DesktopNotification notification;
        notification.title = QStringLiteral("t");
        QCoro::waitFor(notifier.show(notification));
    }
};

QTEST_GUILESS_MAIN(TestFreedesktopNotifier)
#include "TestFreedesktopNotifier.moc"
