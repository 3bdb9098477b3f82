#pragma once

#include <QCoroTask>
#include <QString>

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

// The keychain through QtKeychain; falls back to a FileSecretStore for the rest of the run once
// the keychain answers that no backend is available.
class KeychainSecretStore : public SecretStore
{
public:
    KeychainSecretStore(QString service, QString fallbackDirectory);
    ~KeychainSecretStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    bool usesFallback() const { return m_useFallback; }

private:
    QString m_service;
    FileSecretStore m_fallback;
    bool m_useFallback = false;
};

// The store the program uses: the keychain with its fallback, or the file store alone when the
// environment setting OSTREL_SECRET_STORE is "file" (tests, machines without a session bus).
std::unique_ptr<SecretStore> createSecretStore();
