#include "platform/notify/FreedesktopNotifier.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <optional>

// Lets the optional list be a test data column, so that a row can tell "the call fails" (no value)
// from "an answer without markup".
Q_DECLARE_METATYPE(std::optional<QStringList>)

// Stands in for the desktop's notification service on a private bus.
class NotificationDesktop : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // What one Notify call carried. The replaced id and the timeout are dropped, as no check looks
    // at them.
    struct Received
    {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    // Only grows, and its size gives the ids: the first notification gets 101, the second 102.
    // Removing entries would make ids repeat.
    QList<Received> received;
    // What GetCapabilities answers; none: the call fails, as on a service without it.
    std::optional<QStringList> capabilities;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        // Once an error reply is sent, QtDBus ignores the slot's return value, so the caller sees
        // only the error. The value_or below just keeps the empty optional from being read.
        if (!capabilities)
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("no capabilities here"));
        return capabilities.value_or(QStringList());
    }

    // Every call counts as a new notification, even one that asks to replace an earlier one, since
    // the id of the replaced one is ignored.
    uint Notify(const QString &appName, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        received.append({appName, icon, summary, body, actions, hints});
        return uint(received.size() + 100);
    }
};

// The notification service that the bus starts on demand: this test binary run with
// "--notification-daemon". Beside the service's own methods it tells the test what it received
// and plays the user's click on the last notification.
class ActivatedDesktop : public NotificationDesktop
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Keeps a copy of the connection that the daemon registers its name on. Copies refer to the
    // same connection, so the click signal comes from the owner of the service name.
    explicit ActivatedDesktop(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
        capabilities = QStringList{QStringLiteral("actions"), QStringLiteral("body-markup")};
    }

public Q_SLOTS:
    // Flattens each notification to "name|icon|summary|category|desktop entry", because a string
    // list crosses the bus without a type of its own. A missing hint leaves its place empty; body
    // and actions are left out.
    QStringList Received() const
    {
        QStringList lines;
        for (const auto &one : received) {
            lines.append(QStringList{one.appName, one.icon, one.summary, one.hints.value(QStringLiteral("category")).toString(),
                                     one.hints.value(QStringLiteral("desktop-entry")).toString()}
                             .join(u'|'));
        }
        return lines;
    }

    void ClickLast()
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        // The same sum as in Notify, so this is the id of the latest notification: 101 after one,
        // 102 after two. Before the first it would be 100, an id that was never given out.
        signal << uint(received.size() + 100) << QStringLiteral("default");
        m_bus.send(signal);
    }

    // The zero timer lets the slot return and its reply go out before the event loop ends;
    // quitting happens on the next turn of the loop.
    void Quit() { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }

private:
    QDBusConnection m_bus;
};

int runNotificationDaemon(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The bus puts its own address into this variable for the services it starts, so the daemon
    // joins the private bus and not the user's session.
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_STARTER_ADDRESS"), QStringLiteral("daemon"));
    ActivatedDesktop desktop(bus);
    // The object comes before the name: as soon as the name is taken the bus passes on the call
    // that started the daemon, and the object must be there to receive it. If the object fails,
    // the name is not claimed.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &desktop, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 1;
    // Ends with its bus, also when the test that started it failed before asking it to.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&bus] {
        if (!bus.isConnected())
            QCoreApplication::quit();
    });
    watch.start(200);
    return app.exec();
}

// A session bus of the test's own, which starts services from `serviceFolder` only (none when
// empty). Gives its address, or an empty text where no dbus-daemon is installed.
QString startBus(QProcess &bus, const QString &configFile, const QString &serviceFolder)
{
    // The address is also empty when the configuration can't be written, or when the bus prints
    // nothing within ten seconds.
    QFile config(configFile);
    if (!config.open(QIODevice::WriteOnly))
        return {};
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>%1"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                     .arg(serviceFolder.isEmpty() ? QString() : QStringLiteral("<servicedir>%1</servicedir>").arg(serviceFolder))
                     .toUtf8());
    // Closing writes out the buffered text, so the bus reads a complete file when it starts.
    config.close();
    // Without forking, the bus stays the process that QProcess holds, and killing that ends it.
    // The printed address is the only way to learn where it listens, as the socket name is chosen
    // at start.
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=") + configFile, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!bus.waitForStarted(5000))
        return {};
    // Waits with the event loop running, so that QProcess can take in the output.
    if (!QTest::qWaitFor([&bus] { return bus.canReadLine(); }, 10000))
        return {};
    return QString::fromUtf8(bus.readLine()).trimmed();
}

// The tests share one bus but use differently named connections, because connectToBus gives back
// the existing connection when a name is already known.
class TestFreedesktopNotifier : public QObject
{
    Q_OBJECT

    static inline const QString kBody = QStringLiteral("Hi <img src=\"http://127.0.0.1:9/x.png\"> <b>now</b> &amp; & 'q'\n");

    QTemporaryDir m_work;
    QProcess m_bus;
    QString m_address;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        // No service folder: nothing installed on this machine is started on the test's bus.
        m_address = startBus(m_bus, m_work.filePath(QStringLiteral("bus.conf")), {});
        // A skip here skips all the tests, so the ones below can count on a running bus and an
        // installed dbus-daemon.
        if (m_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
    }

    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void notificationIsShownAndItsClickRunsTheHandler()
    {
        // Two connections in one process make the program and the desktop separate peers, so the
        // calls really cross the bus.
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
        // Named after the installed desktop entry and its icon, the one name.
        QCOMPARE(desktop.received.first().icon, QStringLiteral("ostrel"));
        QCOMPARE(desktop.received.first().hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("ostrel"));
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
        // No notification has the id 999; the one shown above has 101, being the first.
        emitAction(999, QStringLiteral("default"));
        emitAction(101, QStringLiteral("default"));
        emitAction(101, QStringLiteral("default"));
        QTRY_COMPARE(clicks, 1);
        // The check above passes at the first click, so this gives the repeated signal time to
        // arrive before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(clicks, 1);
        // The named connection outlives this function and would go on owning the service name,
        // which the next tests need to take or to find free.
        desktopBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }

    // A body from the mail is plain text: where the service reads markup its tags and entities
    // arrive escaped (an <img> would otherwise be fetched from its address), elsewhere unchanged.
    void bodyIsShownAsPlainText_data()
    {
        QTest::addColumn<std::optional<QStringList>>("capabilities");
        QTest::addColumn<QString>("expectedBody");
        // Each special character is escaped once, whatever it belongs to: "<b>" becomes
        // "&lt;b&gt;", the "&amp;" already in the text becomes "&amp;amp;", and the lone "&"
        // becomes "&amp;". Quotes stay as they are.
        const QString escaped = QStringLiteral(
            "Hi &lt;img src=\"http://127.0.0.1:9/x.png\"&gt; &lt;b&gt;now&lt;/b&gt; &amp;amp; &amp; 'q'\n");
        QTest::newRow("markup service") << std::optional<QStringList>(QStringList{QStringLiteral("actions"), QStringLiteral("body-markup")})
                                        << escaped;
        // With no value the capability call fails, and the body is expected escaped, as if the
        // service read markup.
        QTest::newRow("service that does not say") << std::optional<QStringList>() << escaped;
        QTest::newRow("plain-text service") << std::optional<QStringList>(QStringList{QStringLiteral("actions")}) << kBody;
    }

    void bodyIsShownAsPlainText()
    {
        QFETCH(std::optional<QStringList>, capabilities);
        QFETCH(QString, expectedBody);
        // The row's name goes into the connection names, so each row gets fresh connections
        // instead of those of the row before.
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

    // Where no service runs nor can be started, the notification goes to the log in its place.
    void aBusWithoutTheServiceGetsTheNotificationInTheLog()
    {
        FreedesktopNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("lonely")));
        QVERIFY(!notifier.isAvailable());
        // Must exist before the notification is shown, to catch what is logged meanwhile.
        LogCapture log;
        DesktopNotification notification;
        notification.title = QStringLiteral("Ostrel - ada@example.com");
        QCoro::waitFor(notifier.show(notification));
        QVERIFY2(log.contains(notification.title), qPrintable(log.lines().join(u'\n')));
    }

    // Notification services are mostly started by the bus on demand: one that is installed but
    // not running when the program starts still gets the first notification (the bus starts it),
    // and its click still reaches the program.
    void aServiceThatTheBusStartsGetsTheNotification()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile service(folder.filePath(QStringLiteral("org.freedesktop.Notifications.service")));
        QVERIFY(service.open(QIODevice::WriteOnly));
        // Tells the bus to run this very binary for the name; main sends that argument to the
        // daemon instead of the tests.
        service.write(QStringLiteral("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=%1 --notification-daemon\n")
                          .arg(QCoreApplication::applicationFilePath())
                          .toUtf8());
        service.close();
        QProcess busProcess;
        const QString address = startBus(busProcess, folder.filePath(QStringLiteral("bus.conf")), folder.path());
        // No skip here: initTestCase has already shown that a bus can be started, so an empty
        // address is a failure.
        QVERIFY(!address.isEmpty());
        const auto stop = qScopeGuard([&busProcess] {
            busProcess.kill();
            busProcess.waitForFinished();
        });
        QDBusConnection programBus = QDBusConnection::connectToBus(address, QStringLiteral("program activating"));
        // This call blocks without running the event loop, which works because the service is in
        // another process.
        const auto askDesktop = [&programBus](const QString &method) {
            return programBus.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), method));
        };
        // Guards run in reverse order, so the daemon is asked to quit while the bus that carries
        // the request is still up.
        const auto quitDesktop = qScopeGuard([&askDesktop] { askDesktop(QStringLiteral("Quit")); });

        FreedesktopNotifier notifier(programBus);
        QVERIFY(!notifier.isAvailable()); // not running yet
        int clicks = 0;
        DesktopNotification notification;
        notification.title = QStringLiteral("Ostrel - ada@example.com");
        notification.body = QStringLiteral("Hello");
        notification.category = QStringLiteral("email.arrived");
        notification.onClick = [&clicks] { ++clicks; };
        QCoro::waitFor(notifier.show(notification));
        QVERIFY(notifier.isAvailable());

        const QDBusMessage received = askDesktop(QStringLiteral("Received"));
        QCOMPARE(received.type(), QDBusMessage::ReplyMessage);
        // Exactly one line means that the call which started the service was delivered, and only
        // once.
        QCOMPARE(received.arguments().constFirst().toStringList(),
                 QStringList{QStringLiteral("Ostrel|ostrel|Ostrel - ada@example.com|email.arrived|ostrel")});
        QCOMPARE(askDesktop(QStringLiteral("ClickLast")).type(), QDBusMessage::ReplyMessage);
        // The click signal is handled only when the event loop runs, which this repeated check
        // does while it waits.
        QTRY_COMPARE(clicks, 1);
    }
};

int main(int argc, char *argv[])
{
    // Decided before an application object exists, since the daemon creates its own and a process
    // may have only one.
    if (argc > 1 && qstrcmp(argv[1], "--notification-daemon") == 0)
        return runNotificationDaemon(argc, argv);
    QCoreApplication app(argc, argv);
    TestFreedesktopNotifier test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "TestFreedesktopNotifier.moc"
