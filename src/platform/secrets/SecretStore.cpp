#include "platform/secrets/SecretStore.h"

#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"
#include "platform/system/DataLocation.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QLibrary>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>
#include <QTimer>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
#define OSTREL_SECRET_SERVICE_ON_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#endif

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

struct JobOutcome
{
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text; // what a read job found
    std::optional<SecretRefused::Why> refusal; // the wait on the user ended without an answer
};

// Waits for a job's end, at most the bound; whichever way comes first settles it.
struct JobWait
{
    QPromise<JobOutcome> promise;
    QPointer<SecretStoreWait> userWait; // raised while the job waits on the user
    bool waitingOnUser = false;
    bool settled = false;

    void settle(JobOutcome outcome)
    {
        if (settled)
            return;
        settled = true;
        promise.addResult(std::move(outcome));
        promise.finish();
        if (waitingOnUser && userWait)
            userWait->end();
    }
};

// How long a job may take: a fixed bound, or for one that may wait on the user a quiet time
// after which the program shows the wait (offering to cancel it) and a longer bound.
struct JobBounds
{
    std::chrono::milliseconds timeout;
    SecretStoreWait *userWait = nullptr;
    std::chrono::milliseconds quietWait{0};
};

// Starts the job and waits for its end within its bounds. The job lives on the heap and is
// deleted only after it has finished, also when the wait gave up on it earlier: a keychain call
// cannot be cancelled, and its answer may still come.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, JobBounds bounds)
{
    job->setAutoDelete(false);
    auto wait = std::make_shared<JobWait>();
    wait->userWait = bounds.userWait;
    QFuture<JobOutcome> done = wait->promise.future();
    wait->promise.start();
    QObject::connect(job, &QKeychain::Job::finished, job, [wait](QKeychain::Job *finished) {
        JobOutcome result{finished->error(), finished->errorString(), {}, {}};
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            result.text = read->textData();
        wait->settle(std::move(result));
        finished->deleteLater();
    });
    // The job is the timers' context: once it is gone, they are too.
    const auto waitedOnUser = bounds.userWait != nullptr;
    QTimer::singleShot(bounds.timeout, job, [wait, timeout = bounds.timeout, waitedOnUser] {
        wait->settle(JobOutcome{QKeychain::OtherError, QStringLiteral("no answer within %1 s").arg(timeout.count() / 1000.0),
                                {}, waitedOnUser ? std::optional(SecretRefused::Why::NoAnswer) : std::nullopt});
    });
    if (bounds.userWait) {
        QTimer::singleShot(bounds.quietWait, job, [wait] {
            if (wait->settled || !wait->userWait)
                return;
            wait->waitingOnUser = true;
            wait->userWait->begin();
        });
        QObject::connect(bounds.userWait, &SecretStoreWait::cancelRequested, job, [wait] {
            wait->settle(JobOutcome{QKeychain::OtherError, QStringLiteral("the wait was cancelled"), {},
                                    SecretRefused::Why::Cancelled});
        });
    }
    job->start();
    co_await qCoro(done).waitForFinished();
    co_return done.result();
}

#ifdef OSTREL_SECRET_SERVICE_ON_DBUS
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

// Calls a method on the session bus and waits at most `timeout` for its answer. An error or no
// answer raises IoError.
QCoro::Task<QVariantList> callBus(QString service, QString path, QString interface, QString method,
                                  QVariantList arguments, std::chrono::milliseconds timeout)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, int(timeout.count())));
    auto reply = std::make_shared<QPromise<QDBusMessage>>();
    QFuture<QDBusMessage> answered = reply->future();
    reply->start();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [reply](QDBusPendingCallWatcher *done) {
        reply->addResult(done->reply());
        reply->finish();
        done->deleteLater();
    });
    co_await qCoro(answered).waitForFinished();
    const QDBusMessage message = answered.result();
    if (message.type() != QDBusMessage::ReplyMessage || message.arguments().isEmpty())
        throw IoError(QStringLiteral("%1 gives no answer to %2: %3").arg(service, method, message.errorMessage()));
    co_return message.arguments();
}

QCoro::Task<QVariantList> askBus(QString method, QVariantList arguments, std::chrono::milliseconds timeout)
{
    return callBus(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus"), std::move(method), std::move(arguments), timeout);
}

QCoro::Task<bool> secretServiceOnSessionBus(std::chrono::milliseconds timeout)
{
    if (!QDBusConnection::sessionBus().isConnected())
        co_return false;
    auto ownerAnswer = askBus(QStringLiteral("NameHasOwner"), {kSecretService}, timeout);
    const QVariantList owned = co_await std::move(ownerAnswer);
    if (owned.constFirst().toBool())
        co_return true;
    auto startableAnswer = askBus(QStringLiteral("ListActivatableNames"), {}, timeout);
    const QVariantList startable = co_await std::move(startableAnswer);
    co_return startable.constFirst().toStringList().contains(kSecretService);
}

// The keychain library speaks to the Secret Service through libsecret, which opens one session with it for the life of
// the process and keeps it when the service is replaced (its daemon restarted, or another took the name over): every
// secret it then sends is wrapped in a session the new owner never opened, and refused ("The session wrapping the
// secret does not exist") until the program restarts. Each call notes the owner it is made with; when the owner has
// changed since the last one, libsecret's shared service is dropped, so that it opens a session with the new owner.
QString &lastSecretServiceOwner()
{
    static QString owner; // per process, as libsecret's session is
    return owner;
}

void forgetLibsecretService()
{
    using Disconnect = void (*)();
    // The library the keychain library loads itself; without it nothing is kept to forget.
    static const auto disconnect
        = reinterpret_cast<Disconnect>(QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
    if (disconnect)
        disconnect();
}

QCoro::Task<> followSecretServiceOwner(std::chrono::milliseconds timeout)
{
    QString owner;
    try {
        auto answer = askBus(QStringLiteral("GetNameOwner"), {kSecretService}, timeout);
        owner = (co_await std::move(answer)).constFirst().toString();
    } catch (const IoError &) {
        co_return; // no owner now: the keychain call that follows says so
    }
    QString &last = lastSecretServiceOwner();
    if (!last.isEmpty() && owner != last) {
        qCInfo(logSession).noquote() << QStringLiteral("the keychain service was replaced (%1, now %2): a new session "
                                                       "is opened with it")
                                            .arg(last, owner);
        forgetLibsecretService();
    }
    last = owner;
}

// Whether the collection that new secrets go to is locked. The keychain library reports a
// secret it may not unlock as not found, so "not found" holds only where this says false.
QCoro::Task<bool> secretServiceLocked(std::chrono::milliseconds timeout)
{
    auto aliasAnswer = callBus(kSecretService, QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"),
                               {QStringLiteral("default")}, timeout);
    const QVariantList alias = co_await std::move(aliasAnswer);
    const QString collection = alias.constFirst().value<QDBusObjectPath>().path();
    if (collection.isEmpty() || collection == u"/")
        co_return false; // no collection yet: nothing stored, nothing locked
    auto lockedAnswer = callBus(kSecretService, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("Get"),
                                {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")}, timeout);
    const QVariantList locked = co_await std::move(lockedAnswer);
    co_return locked.constFirst().value<QDBusVariant>().variant().toBool();
}
#endif

} // namespace

FileSecretStore::FileSecretStore(QString directory)
    : m_directory(std::move(directory))
{
}

QString FileSecretStore::pathFor(const QString &key) const
{
    // Keys are the program's own constants; anything else would not be a plain file name.
    Q_ASSERT(!key.contains(u'/') && !key.contains(u'\\') && !key.startsWith(u'.'));
    return m_directory + u'/' + key;
}

std::optional<QString> FileSecretStore::readNow(const QString &key) const
{
    QFile file(pathFor(key));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read the secret %1: %2").arg(key, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

void FileSecretStore::writeNow(const QString &key, const QString &value)
{
    QDir dir;
    if (!dir.mkpath(m_directory))
        throw IoError(QStringLiteral("Cannot create the folder %1").arg(m_directory));
    QFile::setPermissions(m_directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QSaveFile file(pathFor(key));
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(QStringLiteral("Cannot write the secret %1: %2").arg(key, file.errorString()));
    // Restrict the file before the secret is in it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(value.toUtf8());
    if (!file.commit())
        throw IoError(QStringLiteral("Cannot write the secret %1: %2").arg(key, file.errorString()));
}

void FileSecretStore::removeNow(const QString &key)
{
    QFile file(pathFor(key));
    if (file.exists() && !file.remove())
        throw IoError(QStringLiteral("Cannot remove the secret %1: %2").arg(key, file.errorString()));
}

QCoro::Task<std::optional<QString>> FileSecretStore::read(QString key)
{
    co_return readNow(key);
}

QCoro::Task<> FileSecretStore::write(QString key, QString value)
{
    writeNow(key, value);
    co_return;
}

QCoro::Task<> FileSecretStore::remove(QString key)
{
    removeNow(key);
    co_return;
}

void SecretStoreWait::begin()
{
    if (m_calls++ == 0)
        Q_EMIT waitingChanged();
}

void SecretStoreWait::end()
{
    Q_ASSERT(m_calls > 0);
    if (--m_calls == 0)
        Q_EMIT waitingChanged();
}

KeychainSecretStore::KeychainSecretStore(QString service, QString fallbackDirectory, std::chrono::milliseconds timeout,
                                         std::chrono::milliseconds quietWait, std::chrono::milliseconds userTimeout)
    : m_service(std::move(service))
    , m_fallback(std::move(fallbackDirectory))
    , m_timeout(timeout)
    , m_quietWait(quietWait)
    , m_userTimeout(userTimeout)
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

QCoro::Task<bool> KeychainSecretStore::keychainExists()
{
    if (!m_keychainExists) {
#ifdef OSTREL_SECRET_SERVICE_ON_DBUS
        const bool exists = co_await secretServiceOnSessionBus(m_timeout);
#else
        const bool exists = true;
#endif
        // Another call may have decided meanwhile; the first answer stays.
        if (!m_keychainExists) {
            m_keychainExists = exists;
            if (!exists)
                qCInfo(logSession) << "no keychain service on this machine; secrets are kept in a private file";
        }
    }
    co_return *m_keychainExists;
}

QCoro::Task<bool> KeychainSecretStore::keychainLocked()
{
#ifdef OSTREL_SECRET_SERVICE_ON_DBUS
    co_return co_await secretServiceLocked(m_timeout);
#else
    co_return false;
#endif
}

QCoro::Task<> KeychainSecretStore::followKeychainOwner()
{
#ifdef OSTREL_SECRET_SERVICE_ON_DBUS
    co_await followSecretServiceOwner(m_timeout);
#else
    co_return;
#endif
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    if (co_await keychainExists()) {
        co_await followKeychainOwner();
        auto *job = new QKeychain::ReadPasswordJob(m_service);
        job->setKey(key);
        JobOutcome outcome = co_await runJob(job, {m_timeout});
        if (outcome.error == QKeychain::NoError)
            co_return outcome.text;
        if (outcome.error != QKeychain::EntryNotFound)
            throw IoError(QStringLiteral("Cannot read the secret %1 from the keychain: %2").arg(key, outcome.errorString));
        const bool locked = co_await keychainLocked();
        if (locked)
            throw IoError(QStringLiteral("Cannot read the secret %1: the keychain is locked").arg(key));
    }
    // Also finds a secret that an earlier run without a keychain kept in the file.
    co_return m_fallback.readNow(key);
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value)
{
    if (!co_await keychainExists()) {
        m_fallback.writeNow(key, value);
        co_return;
    }
    co_await followKeychainOwner();
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    JobOutcome outcome = co_await runJob(job, {m_userTimeout, &wait(), m_quietWait});
    const QString failure = QStringLiteral("Cannot store the secret %1 in the keychain: %2").arg(key, outcome.errorString);
    if (outcome.refusal)
        throw SecretRefused(*outcome.refusal, failure);
    if (outcome.error == QKeychain::AccessDeniedByUser || outcome.error == QKeychain::AccessDenied)
        throw SecretRefused(SecretRefused::Why::Refused, failure);
    if (outcome.error != QKeychain::NoError)
        throw IoError(failure);
    // An older copy in the file would outlive the one in the keychain.
    m_fallback.removeNow(key);
}

QCoro::Task<> KeychainSecretStore::remove(QString key)
{
    std::optional<QString> keychainFailure;
    try {
        if (co_await keychainExists()) {
            co_await followKeychainOwner();
            auto *job = new QKeychain::DeletePasswordJob(m_service);
            job->setKey(key);
            JobOutcome outcome = co_await runJob(job, {m_timeout});
            if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
                keychainFailure = outcome.errorString;
            } else {
                // A locked keychain answers either way without removing anything.
                const bool locked = co_await keychainLocked();
                if (locked)
                    keychainFailure = QStringLiteral("the keychain is locked");
            }
        }
    } catch (const IoError &error) {
        keychainFailure = error.message();
    }
    m_fallback.removeNow(key);
    if (keychainFailure)
        throw IoError(QStringLiteral("Cannot remove the secret %1 from the keychain: %2").arg(key, *keychainFailure));
}

std::unique_ptr<SecretStore> createSecretStore()
{
    const QString directory = dataDirectory() + QStringLiteral("/secrets");
    if (qEnvironmentVariable("OSTREL_SECRET_STORE") == u"file")
        return std::make_unique<FileSecretStore>(directory);
    return std::make_unique<KeychainSecretStore>(QStringLiteral("Ostrel"), directory);
}
