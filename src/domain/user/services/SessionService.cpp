#include "domain/user/services/SessionService.h"

#include "domain/system/WebSocketManager.h"
#include "domain/user/services/UserService.h"
#include "platform/async/Detached.h"

#include <QScopeGuard>

#include <exception>

SessionService::SessionService(UserService &users, WebSocketManager &channels)
    : m_users(users)
    , m_channels(channels)
{
    connect(&channels, &WebSocketManager::userReady, this,
            [this](const QString &token) { startDetached(signIn(token), QStringLiteral("sign-in")); });
    connect(&channels, &WebSocketManager::signInRefused, this, [this] {
        startDetached(signOut(EndReason::SignInFailed), QStringLiteral("a refused sign-in"));
    });
}

QCoro::Task<> SessionService::signIn(QString token)
{
    std::exception_ptr failure;
    try {
        co_await m_users.setIsLoading(false);
        co_await m_users.updateUser(token);
        // A sign-out earlier in this run emptied the sender; mail must not leave without one.
        // The account chosen last is restored, as at start.
        co_await m_users.fetchSelectedProfile();
        co_await m_channels.handleEmailEvents(token);
        co_await m_channels.handleUserEvents(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The next attempt needs a login channel to be answered on.
        co_await m_channels.refreshTemporaryToken();
        std::rethrow_exception(failure);
    }
    Q_EMIT signedIn();
}

QCoro::Task<> SessionService::signOut(EndReason reason)
{
    if (m_ending)
        co_return;
    m_ending = true;
    auto ended = qScopeGuard([this] { m_ending = false; });

    // First, before any wait: a renewed token arriving on a channel still open would be stored
    // again after the removal below, and mail of the old session would go on arriving.
    m_channels.closeSessionChannels();
    Q_EMIT sessionEnded(reason);
    co_await m_users.logOut();
    co_await m_channels.refreshTemporaryToken();
}
