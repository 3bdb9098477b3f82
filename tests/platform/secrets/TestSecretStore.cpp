#include "domain/api/NoticeTexts.h"
#include "domain/system/SharedPreferencesService.h"
#include "domain/user/services/JwtService.h"
#include "platform/secrets/SecretStore.h"
#include "support/AsyncOutcome.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include <signal.h>

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kKey = QStringLiteral("jwt");
// Long enough for a keyring daemon on a busy machine, short enough that a call that hangs
// shows as a failure quickly.
constexpr std::chrono::milliseconds kCallTimeout = std::chrono::seconds(5);
constexpr int kStartMs = 15000;

bool secretServiceOwned()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kSecretService).value();
}

// A bus that only knows the clients on it: nothing can be started on demand, so a keychain
// exists exactly while the test runs one.
QByteArray busConfig(const QString &socketDir)
{
    return QStringLiteral("<busconfig>\n"
                          "  <type>session</type>\n"
                          "  <listen>unix:dir=%1</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow eavesdrop=\"true\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n")
        .arg(socketDir)
        .toUtf8();
}

} // namespace

// The keychain store against a real Secret Service (a keyring daemon) on a private session bus.
// The cases run in order on one bus: first without a keychain, then with one running, then
// locked, last killed under the store. A case that fails leaves the daemon running (continued
// if it stopped it) and no call of its own under way, so the next one starts from a keychain
// that answers.
class TestSecretStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void withoutAKeychainTheFileKeepsTheSecret();
    void theKeychainKeepsTheSecretAndTheFileNothing();
    void aRestartedKeychainTakesTheNextSecret();
    void aKeychainWaitingOnTheUserIsShownAndEnds_data();
    void aKeychainWaitingOnTheUserIsShownAndEnds();
    void aLockedKeychainAtStartSignsOutWithANotice();
    void aFailingKeychainIsReportedAndTheFileGetsNothing_data();
    void aFailingKeychainIsReportedAndTheFileGetsNothing();

public:
    enum class Failure { Locked, Frozen, Killed };
    enum class WaitEnd { Cancelled, NoAnswer };

private:
    // Each gives what went wrong, empty when all went well.
    QString startKeyring();
    QString stopKeyring();
    // Starts the keyring when none runs (also one that ended under an earlier case; why it ended
    // is logged). The store follows a restarted daemon, as the program does.
    QString keyringRunning();
    // Stores a secret under the program's key, then locks the keyring.
    QString lockKeyringHoldingASecret();
    QString secretFile() const { return m_secrets->filePath(kKey); }

    QTemporaryDir m_root;
    QProcess m_bus;
    QString m_keyringDaemon;
    QProcess m_keyring;
    bool m_locked = false;
    bool m_keyringStopped = true; // by the test, or never started
    std::unique_ptr<QTemporaryDir> m_secrets; // the file store's folder, fresh per case
};

Q_DECLARE_METATYPE(TestSecretStore::Failure)
Q_DECLARE_METATYPE(TestSecretStore::WaitEnd)

void TestSecretStore::initTestCase()
{
    const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    m_keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (busDaemon.isEmpty() || m_keyringDaemon.isEmpty())
        QSKIP("dbus-daemon and gnome-keyring-daemon are needed (scripts/deps.sh installs them)");
    QVERIFY(m_root.isValid());

    const QString config = m_root.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(busConfig(m_root.path()));
    file.close();

    m_bus.start(busDaemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(kStartMs))
        QSKIP(qPrintable(u"the session bus does not start: " + m_bus.errorString()));
    while (!m_bus.canReadLine() && m_bus.state() == QProcess::Running)
        m_bus.waitForReadyRead(kStartMs);
    const QByteArray address = m_bus.readLine().trimmed();
    if (address.isEmpty())
        QSKIP(qPrintable(u"the session bus gives no address: " + QString::fromLocal8Bit(m_bus.readAllStandardError())));
    // Before anything in this process has talked to a session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    // Skip, not fail, where the daemon cannot run here (a container without what it needs).
    if (const QString why = startKeyring(); !why.isEmpty())
        QSKIP(qPrintable(u"the keyring daemon does not start on a private bus: " + why));
    QCOMPARE(stopKeyring(), QString());
}

void TestSecretStore::init()
{
    m_secrets = std::make_unique<QTemporaryDir>();
    QVERIFY(m_secrets->isValid());
}

void TestSecretStore::cleanupTestCase()
{
    stopKeyring();
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(kStartMs);
    }
}

QString TestSecretStore::startKeyring()
{
    // The daemon's keyrings live in the test's own home.
    const QString home = m_root.filePath(QStringLiteral("home"));
    const QString runtime = m_root.filePath(QStringLiteral("run"));
    if (!QDir().mkpath(home) || !QDir().mkpath(runtime))
        return QStringLiteral("cannot create its folders");
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + u"/.local/share");
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + u"/.config");
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_keyring.setProcessEnvironment(environment);

    m_keyring.start(m_keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                                      QStringLiteral("--unlock")});
    if (!m_keyring.waitForStarted(kStartMs))
        return m_keyring.errorString();
    // The login keyring's password, read up to the end of input.
    m_keyring.write("test password");
    m_keyring.closeWriteChannel();
    m_locked = false;
    m_keyringStopped = false;
    if (!QTest::qWaitFor([this] { return secretServiceOwned() || m_keyring.state() == QProcess::NotRunning; }, kStartMs)
        || !secretServiceOwned())
        return u"it does not take its name on the bus: " + QString::fromLocal8Bit(m_keyring.readAllStandardError());
    return {};
}

QString TestSecretStore::stopKeyring()
{
    m_keyringStopped = true;
    if (m_keyring.state() != QProcess::NotRunning) {
        m_keyring.kill();
        m_keyring.waitForFinished(kStartMs);
    }
    if (!QTest::qWaitFor([] { return !secretServiceOwned(); }, kStartMs))
        return QStringLiteral("the keyring daemon keeps its name on the bus");
    return {};
}

QString TestSecretStore::keyringRunning()
{
    if (m_keyring.state() == QProcess::Running)
        return {};
    if (!m_keyringStopped)
        qWarning().noquote() << "the keyring daemon ended with" << m_keyring.exitCode()
                             << QString::fromLocal8Bit(m_keyring.readAllStandardError());
    return startKeyring();
}

QString TestSecretStore::lockKeyringHoldingASecret()
{
    if (m_locked)
        return {};
    if (QString why = keyringRunning(); !why.isEmpty())
        return why;
    KeychainSecretStore store(QStringLiteral("Ostrel"), m_secrets->path(), kCallTimeout);
    const auto written = waitForOutcome(store.write(kKey, QStringLiteral("held")));
    if (!written.errorKind.isEmpty())
        return written.errorMessage;

    // Locking needs no prompt (unlocking would).
    QDBusInterface service(kSecretService, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QDBusReply<QDBusObjectPath> collection = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (!collection.isValid() || collection.value().path() == u"/")
        return u"the keyring has no default collection: " + collection.error().message();
    const QDBusMessage locked = service.call(QStringLiteral("Lock"),
                                             QVariant::fromValue(QList<QDBusObjectPath>{collection.value()}));
    if (locked.type() != QDBusMessage::ReplyMessage)
        return u"the keyring does not lock: " + locked.errorMessage();
    m_locked = true;
    return {};
}

void TestSecretStore::withoutAKeychainTheFileKeepsTheSecret()
{
    QVERIFY(!secretServiceOwned());
    KeychainSecretStore store(QStringLiteral("Ostrel"), m_secrets->path(), kCallTimeout);

    QVERIFY(waitForOutcome(store.write(kKey, QStringLiteral("t0ken"))).errorKind.isEmpty());
    QVERIFY(store.usesFallback());
    QVERIFY(QFile::exists(secretFile()));
    QCOMPARE(*waitForOutcome(store.read(kKey)).value, std::optional<QString>(QStringLiteral("t0ken")));
    QVERIFY(waitForOutcome(store.remove(kKey)).errorKind.isEmpty());
    QVERIFY(!QFile::exists(secretFile()));
}

void TestSecretStore::theKeychainKeepsTheSecretAndTheFileNothing()
{
    QCOMPARE(keyringRunning(), QString());
    QVERIFY(!m_locked);
    // A copy an earlier run without a keychain left behind.
    FileSecretStore(m_secrets->path()).writeNow(kKey, QStringLiteral("old"));
    KeychainSecretStore store(QStringLiteral("Ostrel"), m_secrets->path(), kCallTimeout);

    const QString token = QStringLiteral("eyJ.t\u00f6ken.sig");
    const auto written = waitForOutcome(store.write(kKey, token));
    QVERIFY2(written.errorKind.isEmpty(), qPrintable(written.errorMessage));
    QVERIFY(!store.usesFallback());
    QVERIFY2(!QFile::exists(secretFile()), "the old copy outlives the keychain's");

    // A store of its own reads it back: it is in the keychain, not in this object.
    KeychainSecretStore another(QStringLiteral("Ostrel"), m_secrets->path(), kCallTimeout);
    const auto read = waitForOutcome(another.read(kKey));
    QVERIFY2(read.errorKind.isEmpty(), qPrintable(read.errorMessage));
    QCOMPARE(*read.value, std::optional<QString>(token));
    QVERIFY(!QFile::exists(secretFile()));

    // Logging out clears both places, also a file that reappeared.
    FileSecretStore(m_secrets->path()).writeNow(kKey, QStringLiteral("old"));
    QVERIFY(waitForOutcome(store.remove(kKey)).errorKind.isEmpty());
    QVERIFY(!QFile::exists(secretFile()));
    QCOMPARE(*waitForOutcome(another.read(kKey)).value, std::optional<QString>());
}

// A keyring daemon that restarts while the program runs (it crashed, or the desktop replaced it)
// is a new Secret Service, which knows nothing of the session the old one opened: the next
// secret still reaches it.
void TestSecretStore::aRestartedKeychainTakesTheNextSecret()
{
    QCOMPARE(keyringRunning(), QString());
    KeychainSecretStore store(QStringLiteral("Ostrel"), m_secrets->path(), kCallTimeout);
    const auto first = waitForOutcome(store.write(kKey, QStringLiteral("first")));
    QVERIFY2(first.errorKind.isEmpty(), qPrintable(first.errorMessage));

    QCOMPARE(stopKeyring(), QString());
    QCOMPARE(startKeyring(), QString());
    const auto next = waitForOutcome(store.write(kKey, QStringLiteral("next")));
    QVERIFY2(next.errorKind.isEmpty(), qPrintable(next.errorMessage));
    const auto read = waitForOutcome(KeychainSecretStore(QStringLiteral("Ostrel"), m_secrets->path(), kCallTimeout).read(kKey));
    QVERIFY2(read.errorKind.isEmpty(), qPrintable(read.errorMessage));
    QCOMPARE(*read.value, std::optional<QString>(QStringLiteral("next")));
    QVERIFY(!QFile::exists(secretFile()));
}

// On a fresh desktop the keychain first asks the user, in a window of its own, for the password
// of the keyring it creates, and answers the store only then. To the program that looks like a
// daemon that does not answer (here: one stopped with SIGSTOP): after a quiet moment the wait is
// raised for the sign-in view to show, and it ends when the user cancels it or, for a keychain
// that never answers at all, at the bound; each with its notice, and nothing in the file.
void TestSecretStore::aKeychainWaitingOnTheUserIsShownAndEnds_data()
{
    QTest::addColumn<WaitEnd>("end");
    QTest::addColumn<QString>("notice");
    QTest::newRow("the user cancels") << WaitEnd::Cancelled << notice_texts::keychainWaitCancelled;
    QTest::newRow("no answer within the bound") << WaitEnd::NoAnswer << notice_texts::keychainNoAnswer;
}

void TestSecretStore::aKeychainWaitingOnTheUserIsShownAndEnds()
{
    QFETCH(WaitEnd, end);
    QFETCH(QString, notice);
    QCOMPARE(keyringRunning(), QString());
    QVERIFY(!m_locked);
    TestWorld world;
    // Cancelled: a bound far beyond the test's waits. No answer: a short one.
    const auto userTimeout = end == WaitEnd::Cancelled ? std::chrono::milliseconds(std::chrono::minutes(5))
                                                       : std::chrono::milliseconds(1500);
    SharedPreferencesService preferences(
        std::make_unique<KeychainSecretStore>(QStringLiteral("Ostrel"), m_secrets->path(), kCallTimeout,
                                              std::chrono::milliseconds(200), userTimeout),
        m_secrets->filePath(QStringLiteral("settings.ini")));
    QCoro::waitFor(preferences.init());
    const std::optional<QString> before = preferences.getString(SharedPreferencesService::jwtKey);
    QSignalSpy waitingChanges(&preferences, &SharedPreferencesService::waitingForKeychainChanged);

    QCOMPARE(::kill(pid_t(m_keyring.processId()), SIGSTOP), 0);
    auto stored = settled(preferences.setString(SharedPreferencesService::jwtKey, QString::fromLatin1(QTest::currentDataTag())));
    // However the case ends, the daemon goes on and the store call ends here, while the service
    // and the store it runs on still exist.
    const auto finish = qScopeGuard([&] {
        ::kill(pid_t(m_keyring.processId()), SIGCONT);
        if (!stored.isReady()) {
            preferences.cancelKeychainWait();
            QCoro::waitFor(stored);
        }
    });
    QVERIFY(!preferences.waitingForKeychain()); // not at once: most keychains answer at once
    // On the signal, not on the value: a wait raised and ended between two looks is seen too.
    QTRY_VERIFY_WITH_TIMEOUT(!waitingChanges.isEmpty(), 10000);
    if (!preferences.waitingForKeychain()) {
        const AsyncOutcome<bool> early = QCoro::waitFor(std::move(stored));
        QFAIL(qPrintable(u"the store call ended before its wait was shown: "
                         + (early.errorKind.isEmpty() ? QStringLiteral("stored") : early.errorMessage)));
    }
    if (end == WaitEnd::Cancelled)
        preferences.cancelKeychainWait();
    const AsyncOutcome<bool> outcome = QCoro::waitFor(std::move(stored));
    QCOMPARE(outcome.errorKind, QStringLiteral("IoError"));
    QVERIFY(!preferences.waitingForKeychain());
    QCOMPARE(waitingChanges.size(), 2);
    QTRY_VERIFY(world.noticeTexts().contains(notice));
    QCOMPARE(preferences.getString(SharedPreferencesService::jwtKey), before);
    QVERIFY2(!QFile::exists(secretFile()), "the secret went to the file");
}

void TestSecretStore::aLockedKeychainAtStartSignsOutWithANotice()
{
    TestWorld world;
    qunsetenv("OSTREL_SECRET_STORE"); // the program's own choice: the keychain
    const auto restore = qScopeGuard([] { qputenv("OSTREL_SECRET_STORE", "keychain"); });
    // A session read before the keychain locked: a logout cannot remove it from there, and says
    // so, yet nothing of it stays in memory to be sent again.
    QVERIFY(!m_locked);
    const auto held = waitForOutcome(
        KeychainSecretStore(QStringLiteral("Ostrel"), m_secrets->path(), kCallTimeout).write(kKey, QStringLiteral("held")));
    QVERIFY2(held.errorKind.isEmpty(), qPrintable(held.errorMessage));
    const auto earlier = waitForOutcome(SharedPreferencesService::create());
    QVERIFY2(earlier.errorKind.isEmpty(), qPrintable(earlier.errorMessage));
    QCOMPARE((*earlier.value)->getString(SharedPreferencesService::jwtKey), std::optional<QString>(QStringLiteral("held")));
    QCOMPARE(lockKeyringHoldingASecret(), QString());
    QCOMPARE(waitForOutcome((*earlier.value)->remove()).errorKind, QStringLiteral("IoError"));
    QCOMPARE((*earlier.value)->getString(SharedPreferencesService::jwtKey), std::optional<QString>());
    QTRY_VERIFY(world.noticeTexts().contains(notice_texts::sessionNotRemoved));

    // Before the preferences service is registered the token service reads the store itself;
    // both give no session instead of an error that would stop the start.
    const auto token = waitForOutcome(JwtService().fetchJwt());
    QVERIFY2(token.errorKind.isEmpty(), qPrintable(token.errorMessage));
    QCOMPARE(*token.value, std::optional<QString>());
    const auto preferences = waitForOutcome(SharedPreferencesService::create());
    QVERIFY2(preferences.errorKind.isEmpty(), qPrintable(preferences.errorMessage));
    QCOMPARE((*preferences.value)->getString(SharedPreferencesService::jwtKey), std::optional<QString>());
    QTRY_VERIFY(world.noticeTexts().contains(notice_texts::keychainUnreadable));
    QVERIFY(!QFile::exists(world.dataDir() + u"/secrets/" + kKey));

    // A sign-in in this state is told that its session was not kept: the keychain asks for its
    // unlocking, which no one can answer here, and refuses.
    const auto stored = waitForOutcome((*preferences.value)->setString(SharedPreferencesService::jwtKey, QStringLiteral("new")));
    QCOMPARE(stored.errorKind, QStringLiteral("IoError"));
    QCOMPARE((*preferences.value)->getString(SharedPreferencesService::jwtKey), std::optional<QString>());
    QTRY_VERIFY2(world.noticeTexts().contains(notice_texts::keychainRefused), qPrintable(world.noticeTexts().join(u'|')));
    QVERIFY(!QFile::exists(world.dataDir() + u"/secrets/" + kKey));
}

void TestSecretStore::aFailingKeychainIsReportedAndTheFileGetsNothing_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::newRow("locked") << Failure::Locked;
    QTest::newRow("not answering") << Failure::Frozen;
    // Last: the daemon is gone for good.
    QTest::newRow("killed while the program runs") << Failure::Killed;
}

void TestSecretStore::aFailingKeychainIsReportedAndTheFileGetsNothing()
{
    QFETCH(Failure, failure);
    QCOMPARE(lockKeyringHoldingASecret(), QString());
    // A daemon that does not answer costs each call its whole timeout: keep it short there.
    // A write waits on the user no longer than that either.
    const auto timeout = failure == Failure::Frozen ? std::chrono::milliseconds(500) : kCallTimeout;
    KeychainSecretStore store(QStringLiteral("Ostrel"), m_secrets->path(), timeout, timeout / 2, timeout);
    // The first call finds the keychain, whatever it then answers.
    const auto first = waitForOutcome(store.read(kKey));
    QCOMPARE(first.errorKind, QStringLiteral("IoError"));
    QVERIFY(!store.usesFallback());
    if (failure == Failure::Killed)
        QCOMPARE(stopKeyring(), QString());
    if (failure == Failure::Frozen)
        QCOMPARE(::kill(pid_t(m_keyring.processId()), SIGSTOP), 0);
    const auto resume = qScopeGuard([this, failure] {
        if (failure == Failure::Frozen)
            ::kill(pid_t(m_keyring.processId()), SIGCONT);
    });

    const auto written = waitForOutcome(store.write(kKey, QStringLiteral("second")));
    QCOMPARE(written.errorKind, QStringLiteral("IoError"));
    QVERIFY2(!QFile::exists(secretFile()), "the secret went to the file");
    QVERIFY(!store.usesFallback());
    QCOMPARE(waitForOutcome(store.read(kKey)).errorKind, QStringLiteral("IoError"));

    // Removal still clears the file, and says that the keychain may keep its copy.
    FileSecretStore(m_secrets->path()).writeNow(kKey, QStringLiteral("old"));
    QCOMPARE(waitForOutcome(store.remove(kKey)).errorKind, QStringLiteral("IoError"));
    QVERIFY(!QFile::exists(secretFile()));

    if (failure == Failure::Frozen) {
        // The calls given up on are still under way; once the daemon answers them they end on
        // their own, and the keychain answers again.
        QCOMPARE(::kill(pid_t(m_keyring.processId()), SIGCONT), 0);
        KeychainSecretStore later(QStringLiteral("Ostrel"), m_secrets->path(), kCallTimeout);
        const auto read = waitForOutcome(later.read(kKey));
        QCOMPARE(read.errorMessage, QStringLiteral("Cannot read the secret jwt: the keychain is locked"));
        QVERIFY(!QFile::exists(secretFile()));
    }
}


QTEST_GUILESS_MAIN(TestSecretStore)
#include "TestSecretStore.moc"
