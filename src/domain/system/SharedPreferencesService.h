#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <QSettings>
#include "platform/secrets/SecretStore.h"

// The program's preferences: "selectedProfile" in the settings file, the session token "jwt" in
// the secret store (the keychain, or a private file). Reads are synchronous from the copy loaded
// by init(); writes go to the store first and reach the copy only once they have succeeded.
//
// A token being stored may wait on the user, whom the keychain asks in a window of its own:
// `waitingForKeychain` says so while it lasts, and `cancelKeychainWait` gives up on it.
class SharedPreferencesService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool waitingForKeychain READ waitingForKeychain NOTIFY waitingForKeychainChanged)

public:
    static inline const QString jwtKey = QStringLiteral("jwt");
    static inline const QString selectedProfileKey = QStringLiteral("selectedProfile");

    // The settings file lives in dataDirectory() unless a path is given.
    explicit SharedPreferencesService(std::unique_ptr<SecretStore> secrets = nullptr, QString settingsPath = {});
    ~SharedPreferencesService() override;

    // The registry's builder: constructs the service and opens its stores.
    static QCoro::Task<std::unique_ptr<SharedPreferencesService>> create();

    // A token the keychain will not give (locked, failing) leaves none in the copy: the program
    // starts signed out, and a notice says why.
    QCoro::Task<> init();

    std::optional<QString> getString(const QString &key) const;
    // Throws IoError when the store cannot be written, after a notice for the session token; the
    // in-memory copy then stays as it was.
    QCoro::Task<bool> setString(QString key, QString value);
    // Removes the session token, the one key the program ever removes. A keychain that keeps it
    // raises IoError after a notice.
    QCoro::Task<> remove();

    bool waitingForKeychain() const { return m_secrets->wait().waiting(); }
    // The token being stored is not: the sign-in ends with a notice (the token never goes to the
    // private file instead).
    Q_INVOKABLE void cancelKeychainWait() { m_secrets->wait().cancel(); }

Q_SIGNALS:
    void waitingForKeychainChanged();

private:
    static bool isSecret(const QString &key) { return key == jwtKey; }
    void syncSettings();
    // The settings file is readable and writable by its owner only (0600).
    void makeSettingsFilePrivate() const;

    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QString> m_values;
};
