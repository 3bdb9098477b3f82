/*
 * Serves preferences from a hash in memory and routes a write to one of two stores: the session
 * token to the secret store, other keys to the settings file. init fills the hash and has to
 * finish before getString can find anything stored earlier, which is why create awaits it.
 * setString saves to the store before touching the hash, while remove clears the hash first. The
 * writers rethrow a store's IoError after their notice, whereas init carries on without a token.
 */
#include "domain/system/SharedPreferencesService.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "platform/errors/Error.h"
#include "platform/secrets/SecretStore.h"
#include "platform/system/DataLocation.h"

#include "platform/logging/Logger.h"

#include <QFile>
#include <QSettings>

SharedPreferencesService::SharedPreferencesService(std::unique_ptr<SecretStore> secrets, QString settingsPath)
    : m_secrets(secrets ? std::move(secrets) : createSecretStore())
    , m_settings(std::make_unique<QSettings>(settingsPath.isEmpty() ? dataDirectory() + QStringLiteral("/settings.ini")
                                                                    : settingsPath,
                                             QSettings::IniFormat))
{
    makeSettingsFilePrivate();
    // Passes the store's signal on, so a binding to waitingForKeychain is evaluated again when the
    // wait changes.
    connect(&m_secrets->wait(), &SecretStoreWait::waitingChanged, this,
            &SharedPreferencesService::waitingForKeychainChanged);
}

SharedPreferencesService::~SharedPreferencesService() = default;

void SharedPreferencesService::makeSettingsFilePrivate() const
{
    // QSettings writes through a new file each time, which keeps the mode of the file it replaces.
    const QString path = m_settings->fileName();
    // A refused permission change is only logged; the preferences stay usable.
    if (QFile::exists(path) && !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCWarning(logConfig).noquote() << "Cannot make the settings file private:" << path;
}

QCoro::Task<std::unique_ptr<SharedPreferencesService>> SharedPreferencesService::create()
{
    auto service = std::make_unique<SharedPreferencesService>();
    co_await service->init();
    co_return service;
}

QCoro::Task<> SharedPreferencesService::init()
{
    // Starting from an empty hash keeps a second init from leaving keys that are gone from the
    // file.
    m_values.clear();
    const QStringList keys = m_settings->allKeys();
    for (const QString &key : keys) {
        const QVariant value = m_settings->value(key);
        if (value.canConvert<QString>())
            m_values.insert(key, value.toString());
    }
    try {
        if (std::optional<QString> token = co_await m_secrets->read(jwtKey))
            m_values.insert(jwtKey, *token);
    } catch (const IoError &error) {
        // A locked or failing keychain: the program starts signed out and says why.
        qCWarning(logSession).noquote() << error.message();
        OstrelSnackbar::showErrorSnackbar(notice_texts::keychainUnreadable);
    }
}

std::optional<QString> SharedPreferencesService::getString(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<bool> SharedPreferencesService::setString(QString key, QString value)
{
    if (isSecret(key)) {
        try {
            co_await m_secrets->write(key, value);
        } catch (const SecretRefused &refused) {
            // Compilation stops if the default timeout moves away from five minutes, since the
            // notice text would then state a wrong time.
            static_assert(KeychainSecretStore::defaultUserTimeout == std::chrono::minutes(5),
                          "the notice names the bound");
            switch (refused.why()) {
            case SecretRefused::Why::Cancelled:
                OstrelSnackbar::showErrorSnackbar(notice_texts::keychainWaitCancelled);
                break;
            case SecretRefused::Why::Refused:
                OstrelSnackbar::showErrorSnackbar(notice_texts::keychainRefused);
                break;
            case SecretRefused::Why::NoAnswer:
                OstrelSnackbar::showErrorSnackbar(notice_texts::keychainNoAnswer);
                break;
            }
            // Leaving by exception skips the insert below, so the hash keeps its former value and
            // the caller learns of the refusal.
            throw;
        } catch (const IoError &) {
            OstrelSnackbar::showErrorSnackbar(notice_texts::sessionNotSaved);
            throw;
        }
    } else {
        // setValue only changes what QSettings holds in memory; syncSettings writes it out and
        // throws on failure, before the hash is touched.
        m_settings->setValue(key, value);
        syncSettings();
    }
    m_values.insert(key, value);
    // The result is never false: failure arrives as an exception.
    co_return true;
}

QCoro::Task<> SharedPreferencesService::remove()
{
    // The copy in memory goes whatever the keychain answers: nothing of this run sends it again.
    m_values.remove(jwtKey);
    try {
        co_await m_secrets->remove(jwtKey);
    } catch (const IoError &) {
        OstrelSnackbar::showErrorSnackbar(notice_texts::sessionNotRemoved);
        throw;
    }
}

void SharedPreferencesService::syncSettings()
{
    m_settings->sync();
    makeSettingsFilePrivate(); // the first sync creates it with the default mode
    if (m_settings->status() != QSettings::NoError) {
        // Copied out first, as the assignment below destroys the object that knows the path.
        const QString path = m_settings->fileName();
        // Reload what is really stored so that the failed value does not linger in QSettings.
        m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        throw IoError(QStringLiteral("The preferences cannot be written to %1").arg(path));
    }
}
