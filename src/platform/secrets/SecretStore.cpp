#include "platform/secrets/SecretStore.h"

#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"
#include "platform/system/DataLocation.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <qt6keychain/keychain.h>

#include <chrono>

namespace {

constexpr auto kKeychainTimeout = std::chrono::seconds(10);

bool keychainUnavailable(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
        || error == QKeychain::OtherError;
}

// Runs a keychain job to its end. A job that never answers counts as an unavailable keychain.
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.start();
    const auto finished = co_await qCoro(&job, &QKeychain::Job::finished, kKeychainTimeout);
    co_return finished ? job.error() : QKeychain::NoBackendAvailable;
}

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

KeychainSecretStore::KeychainSecretStore(QString service, QString fallbackDirectory)
    : m_service(std::move(service))
    , m_fallback(std::move(fallbackDirectory))
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    if (!m_useFallback) {
        QKeychain::ReadPasswordJob job(m_service);
        job.setKey(key);
        const QKeychain::Error error = co_await runJob(job);
        if (error == QKeychain::NoError)
            co_return job.textData();
        if (!keychainUnavailable(error) && error != QKeychain::EntryNotFound)
            throw IoError(QStringLiteral("Cannot read the secret %1 from the keychain: %2").arg(key, job.errorString()));
        if (keychainUnavailable(error)) {
            qCInfo(logSession) << "no keychain service answers; secrets are kept in a private file";
            m_useFallback = true;
        }
    }
    // Also covers a secret written by an earlier run that had no keychain.
    co_return m_fallback.readNow(key);
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value)
{
    if (!m_useFallback) {
        QKeychain::WritePasswordJob job(m_service);
        job.setKey(key);
        job.setTextData(value);
        const QKeychain::Error error = co_await runJob(job);
        if (error == QKeychain::NoError) {
            m_fallback.removeNow(key);
            co_return;
        }
        if (!keychainUnavailable(error))
            throw IoError(QStringLiteral("Cannot store the secret %1 in the keychain: %2").arg(key, job.errorString()));
        qCInfo(logSession) << "no keychain service answers; secrets are kept in a private file";
        m_useFallback = true;
    }
    m_fallback.writeNow(key, value);
}

QCoro::Task<> KeychainSecretStore::remove(QString key)
{
    if (!m_useFallback) {
        QKeychain::DeletePasswordJob job(m_service);
        job.setKey(key);
        const QKeychain::Error error = co_await runJob(job);
        if (keychainUnavailable(error))
            m_useFallback = true;
        else if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
            throw IoError(QStringLiteral("Cannot remove the secret %1 from the keychain: %2").arg(key, job.errorString()));
    }
    m_fallback.removeNow(key);
}

std::unique_ptr<SecretStore> createSecretStore()
{
    const QString directory = dataDirectory() + QStringLiteral("/secrets");
    if (qEnvironmentVariable("OSTREL_SECRET_STORE") == u"file")
        return std::make_unique<FileSecretStore>(directory);
    return std::make_unique<KeychainSecretStore>(QStringLiteral("Ostrel"), directory);
}
