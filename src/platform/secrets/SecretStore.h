#pragma once

#include "platform/errors/Error.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// The keychain would not keep the secret because of the user or gave no answer at all.
class SecretRefused : public IoError
{
public:
    enum class Why {
        Cancelled, // the user cancelled the wait in the program
        Refused,   // the user (or the keychain's rules) refused in the keychain's own window
        NoAnswer,  // nothing came back within the bound for a call that waits on the user
    };
    SecretRefused(Why why, QString message)
        : IoError(std::move(message))
        , m_why(why)
    {
    }
    Why why() const { return m_why; }

private:
    Why m_why;
};

// Calls that wait on the user. A keychain may ask a question in a window of its own (the
// password of a new keyring on a fresh desktop, an unlock) and answers the program only once the
// user has; the program says meanwhile that it waits, and lets the user give up.
class SecretStoreWait : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)

public:
    bool waiting() const { return m_calls > 0; }
    // Ends every call that waits now with SecretRefused (Cancelled); the keychain's own window
    // may stay until the user closes it.
    void cancel() { Q_EMIT cancelRequested(); }

    // A call starts and ends waiting on the user.
    void begin();
    void end();

Q_SIGNALS:
    void waitingChanged();
    void cancelRequested();

private:
    int m_calls = 0;
};

// Where secrets (the session token) are kept: the operating system's keychain, or a file that
// only the user can read when no keychain service runs. Failures raise IoError.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;

    // Raised while a call waits on the user; never for the file.
    SecretStoreWait &wait() { return m_wait; }

private:
    SecretStoreWait m_wait;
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
// and deletes itself once it finishes; the caller has been told of the failure by then. A keychain
// service replaced while the program runs (its daemon restarted) is followed: the next call opens
// a session with the new one.
//
// A write may make the keychain ask the user first (on a fresh desktop: the password of the
// keyring it creates). A write that has not been answered after `quietWait` raises wait(): from
// then on it waits for the user up to `userTimeout`, or until the user cancels, and a refusal in
// the keychain's window, the cancel and that bound raise SecretRefused. Reads and removals
// never ask (a locked keychain answers them as it is) and keep the short bound.
class KeychainSecretStore : public SecretStore
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(10);
    static constexpr std::chrono::milliseconds defaultQuietWait = std::chrono::seconds(1);
    static constexpr std::chrono::milliseconds defaultUserTimeout = std::chrono::minutes(5);

    KeychainSecretStore(QString service, QString fallbackDirectory,
                        std::chrono::milliseconds timeout = defaultTimeout,
                        std::chrono::milliseconds quietWait = defaultQuietWait,
                        std::chrono::milliseconds userTimeout = defaultUserTimeout);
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
    // Before each keychain call: a keychain service replaced since the last call gets a new session.
    QCoro::Task<> followKeychainOwner();
    // Whether a "not found" from the keychain may hide a secret it would not unlock.
    QCoro::Task<bool> keychainLocked();

    QString m_service;
    FileSecretStore m_fallback;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_quietWait;
    std::chrono::milliseconds m_userTimeout;
    std::optional<bool> m_keychainExists;
};

// The store the program uses: the keychain with its fallback, or the file store alone when the
// environment setting OSTREL_SECRET_STORE is "file" (tests, machines without a session bus).
std::unique_ptr<SecretStore> createSecretStore();
