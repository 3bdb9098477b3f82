/*
 * Keeps the signed-in user, the selected sender address and the loading flag in memory, and
 * mirrors the token and the address into the preferences. At start, and again in a sign-in, the
 * user is set from the token first and the address is chosen after it, because the fallback
 * address comes from that user. Changes go through the two private setters, which assign before
 * they emit, so a slot reads the new value.
 */
#include "domain/user/services/UserService.h"

#include "domain/system/SharedPreferencesService.h"
#include "domain/user/services/JwtService.h"
#include "platform/async/Detached.h"
#include "platform/errors/Error.h"
#include "platform/logging/Logger.h"
#include "platform/registry/ServiceRegistry.h"

UserService::UserService(std::unique_ptr<JwtService> jwtService)
    : m_jwtService(std::move(jwtService))
{
}

// Defined here because the header only forward-declares JwtService, and destroying the unique_ptr
// needs the complete type.
UserService::~UserService() = default;

void UserService::onInit()
{
    startDetached(fetchUser(), QStringLiteral("restoring the signed-in user"));
}

QCoro::Task<> UserService::fetchUser()
{
    auto &registry = ServiceRegistry::instance();
    const std::optional<QString> token = co_await registry.find<JwtService>().fetchJwt();
    if (!token)
        co_return;
    setUser(User::fromToken(*token));
    // At start this runs before the preferences service has been entered: wait for it.
    co_await registry.whenAvailable<SharedPreferencesService>();
    co_await fetchSelectedProfile();
}

QCoro::Task<> UserService::fetchSelectedProfile()
{
    auto &preferences = ServiceRegistry::instance().find<SharedPreferencesService>();
    if (const auto stored = preferences.getString(SharedPreferencesService::selectedProfileKey)) {
        setSelectedProfileValue(*stored);
        co_return;
    }
    // Without a stored address the choice depends on m_user, so callers set the user before
    // calling this.
    if (!m_user || m_user->googleInformation.isEmpty())
        co_return;
    const QString first = m_user->googleInformation.first().email;
    setSelectedProfileValue(first);
    // Stored so that the next call takes the branch above and keeps this account.
    co_await preferences.setString(SharedPreferencesService::selectedProfileKey, first);
}

QCoro::Task<> UserService::setSelectedProfile(QString address)
{
    auto &preferences = ServiceRegistry::instance().find<SharedPreferencesService>();
    // Written before the member changes: if the write throws, the old selection stays and no
    // signal goes out.
    co_await preferences.setString(SharedPreferencesService::selectedProfileKey, address);
    setSelectedProfileValue(address);
    Q_EMIT update();
}

QCoro::Task<> UserService::updateUser(QString token)
{
    auto &preferences = ServiceRegistry::instance().find<SharedPreferencesService>();
    co_await preferences.setString(SharedPreferencesService::jwtKey, token);
    setUser(User::fromToken(token));
}

QCoro::Task<> UserService::logOut()
{
    try {
        co_await ServiceRegistry::instance().find<SharedPreferencesService>().remove();
    } catch (const IoError &error) {
        // The user asked to leave: this run ends the session even when the keychain keeps its
        // copy (the notice says so, and the next start asks the keychain again).
        qCWarning(logSession) << "logout: the stored session could not be removed:" << error.message();
    }
    // Reached after an IoError too; any other exception leaves the user and the selection in
    // place.
    setUser(std::nullopt);
    setSelectedProfileValue(QString());
}

QCoro::Task<std::optional<User>> UserService::getUserFromSharedPreferences()
{
    const auto &preferences = ServiceRegistry::instance().find<SharedPreferencesService>();
    const std::optional<QString> token = preferences.getString(SharedPreferencesService::jwtKey);
    // Also rejects a missing token, so the dereference below has a value.
    if (!JwtService::isUsable(token))
        co_return std::nullopt;
    try {
        co_return User::fromToken(*token);
    } catch (const FormatError &error) {
        // A token whose user cannot be read is no session: start signed out.
        qCWarning(logSession).noquote() << "the stored session cannot be read:" << error.message();
        co_return std::nullopt;
    }
}

QCoro::Task<> UserService::setIsLoading(bool loading)
{
    // With the flag already false, setIsLoading(false) emits only `update`.
    if (m_isLoading != loading) {
        m_isLoading = loading;
        Q_EMIT isLoadingChanged();
    }
    Q_EMIT update();
    co_return;
}

void UserService::setUser(std::optional<User> user)
{
    m_user = std::move(user);
    Q_EMIT userChanged();
}

void UserService::setSelectedProfileValue(const QString &address)
{
    if (m_selectedProfile == address)
        return;
    m_selectedProfile = address;
    Q_EMIT selectedProfileChanged();
}
