#pragma once

#include "domain/user/entities/User.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class JwtService;

// The signed-in user decoded from the stored token, the selected sender account and the sign-in
// wait flag. Views redraw on the NOTIFY signals or on the coarse `update`. Signing in and out as
// a whole (channels, mailbox, announcements) belongs to SessionService, which drives this.
class UserService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY userChanged)
    Q_PROPERTY(User user READ userOrEmpty NOTIFY userChanged)
    Q_PROPERTY(QString selectedProfile READ selectedProfile NOTIFY selectedProfileChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    explicit UserService(std::unique_ptr<JwtService> jwtService);
    ~UserService() override;

    // Start hook: restores the user from the stored token, without waiting.
    void onInit();

    QCoro::Task<> fetchUser();
    QCoro::Task<> fetchSelectedProfile();
    QCoro::Task<> setSelectedProfile(QString address);
    QCoro::Task<> updateUser(QString token);
    // Forgets the session: drops the stored token, the user and the selected profile (the stored
    // "selectedProfile" stays, so the next sign-in selects the same account again). A keychain
    // that keeps the token is logged; the user asked to leave, and this run has left.
    QCoro::Task<> logOut();
    QCoro::Task<std::optional<User>> getUserFromSharedPreferences();
    QCoro::Task<> setIsLoading(bool loading);

    const std::optional<User> &user() const { return m_user; }
    bool isSignedIn() const { return m_user.has_value(); }
    User userOrEmpty() const { return m_user.value_or(User()); }
    const QString &selectedProfile() const { return m_selectedProfile; }
    bool isLoading() const { return m_isLoading; }
    JwtService &jwtService() const { return *m_jwtService; }

Q_SIGNALS:
    void update();
    void userChanged();
    void selectedProfileChanged();
    void isLoadingChanged();

private:
    void setUser(std::optional<User> user);
    void setSelectedProfileValue(const QString &address);

    std::unique_ptr<JwtService> m_jwtService;
    std::optional<User> m_user;
    QString m_selectedProfile;
    bool m_isLoading = false;
};
