#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Where secrets (the session token) are kept: the operating system's keychain, or a file that
// only the user can read when no keychain service runs. Failures raise IoError.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// One file per key in a folder only the user may enter (0700), each file 0600.
class FileSecretStore : public SecretStore
{
public:
    explicit FileSecretStore(QString directory);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    std::optional<QString> readNow(const QString &key) const;
    void writeNow(const QString &key, const QString &value);
    void removeNow(const QString &key);

private:
    QString pathFor(const QString &key) const;
    QString m_directory;
};

// The system keychain through QtKeychain. Whether one exists is decided once, at first use: on
// Linux and the other desktops that speak D-Bus it exists when a Secret Service
// (org.freedesktop.secrets) owns its name on the session bus or can be started there; elsewhere
// the platform always has one. Only when none exists does the store keep secrets in the private
// file; a keychain that exists but fails, refuses or does not answer in time raises IoError and
// nothing goes to the file.
//
// Every keychain call is bounded by the timeout. A job that outlives it keeps running on its own
// and deletes itself once it finishes; the caller has been told of the failure by then.
class KeychainSecretStore : public SecretStore
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(10);

    KeychainSecretStore(QString service, QString fallbackDirectory,
                        std::chrono::milliseconds timeout = defaultTimeout);
    ~KeychainSecretStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    // Removes the secret from the keychain and from the file, where an earlier run without a
    // keychain may have left it. The file goes even when the keychain fails.
    QCoro::Task<> remove(QString key) override;

    // True once the first call found no keychain service: the file holds the secrets.
    bool usesFallback() const { return m_keychainExists == false; }

private:
    // Asks once; a check that fails itself raises IoError and is asked again next time.
    QCoro::Task<bool> keychainExists();
    // Whether a "not found" from the keychain may hide a secret it would not unlock.
    QCoro::Task<bool> keychainLocked();

    QString m_service;
    FileSecretStore m_fallback;
    std::chrono::milliseconds m_timeout;
    std::optional<bool> m_keychainExists;
};

// The store the program uses: the keychain with its fallback, or the file store alone when the
// environment setting OSTREL_SECRET_STORE is "file" (tests, machines without a session bus).
std::unique_ptr<SecretStore> createSecretStore();
