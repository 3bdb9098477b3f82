#include "platform/notify/FreedesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QStringList>)

// Stands in for the desktop's notification service on a private bus.
class NotificationDesktop : public QObject, protected QDBusContext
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
    // What GetCapabilities answers; none: the call fails, as on a service without it.
    std::optional<QStringList> capabilities;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        if (!capabilities)
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("no capabilities here"));
        return capabilities.value_or(QStringList());
    }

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

    static inline const QString kBody = QStringLiteral("Hi <img src=\"http://127.0.0.1:9/x.png\"> <b>now</b> &amp; & 'q'\n");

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

    // A body from the mail is plain text: where the service reads markup its tags and entities
    // arrive escaped (an <img> would otherwise be fetched from its address), elsewhere unchanged.
    void bodyIsShownAsPlainText_data()
    {
        QTest::addColumn<std::optional<QStringList>>("capabilities");
        QTest::addColumn<QString>("expectedBody");
        const QString escaped = QStringLiteral(
            "Hi &lt;img src=\"http://127.0.0.1:9/x.png\"&gt; &lt;b&gt;now&lt;/b&gt; &amp;amp; &amp; 'q'\n");
        QTest::newRow("markup service") << std::optional<QStringList>(QStringList{QStringLiteral("actions"), QStringLiteral("body-markup")})
                                        << escaped;
        QTest::newRow("service that does not say") << std::optional<QStringList>() << escaped;
        QTest::newRow("plain-text service") << std::optional<QStringList>(QStringList{QStringLiteral("actions")}) << kBody;
    }

    void bodyIsShownAsPlainText()
    {
        QFETCH(std::optional<QStringList>, capabilities);
        QFETCH(QString, expectedBody);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QDBusConnection desktopBus = QDBusConnection::connectToBus(m_address, u"desktop " + tag);
        NotificationDesktop desktop;
        desktop.capabilities = capabilities;
        QVERIFY(desktopBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &desktop,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(desktopBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        const auto leave = qScopeGuard([&desktopBus] {
            desktopBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            desktopBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        });

        FreedesktopNotifier notifier(QDBusConnection::connectToBus(m_address, u"program " + tag));
        DesktopNotification notification;
        notification.title = QStringLiteral("Ostrel - <b>ada</b>@example.com");
        notification.body = kBody;
        QCoro::waitFor(notifier.show(notification));
        QCoro::waitFor(notifier.show(notification)); // the service is asked once, and answers the same

        QCOMPARE(desktop.received.size(), 2);
        QCOMPARE(desktop.received.at(0).body, expectedBody);
        QCOMPARE(desktop.received.at(1).body, expectedBody);
        // The summary is plain text for every service.
        QCOMPARE(desktop.received.at(0).summary, notification.title);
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
