#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/socketio/SocketIoClient.h"

class EmailService;
class UserService;

// The realtime channels: login (sign-in finished), user (renewed tokens) and email (new and
// imported mail). Until a user has signed in, a temporary token stands for this client: the
// sign-in request carries it and the server answers on the login channel that presented it.
//
// One connection per channel at most. Opening a channel again closes its earlier connection
// first, so no event is ever handled twice. A sign-in that completes closes the login channel
// of its attempt: a later "user-ready" finds no one to switch the signed-in account. A logout
// closes the user and email channels (`closeSessionChannels`), so the old token is neither
// renewed nor used to deliver mail, and then opens a login channel for a new temporary token.
//
// The channels deliver; they do not sign in or out themselves. A "user-ready" that carries a token
// is announced as `userReady` (its login channel already closed), one without a token as
// `signInRefused`: the session acts on both (SessionService).
//
// An import waits on the email channel (`waitForImport`): when the server refuses that channel
// (CONNECT_ERROR, no reconnection follows), the wait ends with an error notice instead of
// waiting for events that can no longer come.
class WebSocketManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString temporaryToken READ getTemporaryToken NOTIFY temporaryTokenChanged)

public:
    // Reads the three channel addresses from the configuration. The services are those the
    // events feed: renewed tokens and the imported account go to the user, mail to the store
    // and the mail service.
    WebSocketManager(UserService &users, EmailService &emails);
    ~WebSocketManager() override;

    QCoro::Task<> onInit();
    // A new temporary token, then a login channel for it.
    QCoro::Task<> refreshTemporaryToken();
    QString getTemporaryToken() const { return m_temporaryToken; }

    // Each opens its channel, replacing (closing) the channel's earlier connection.
    QCoro::Task<> handleLoginEvents();
    QCoro::Task<> handleUserEvents(QString sessionToken);
    QCoro::Task<> handleEmailEvents(QString sessionToken);
    // Closes the user and email channels, the ones that carry the session token, and drops a
    // waiting import. The login channel is left as it is.
    void closeSessionChannels();

    // An import is about to wait on the email channel (the mail service's loading flag is its
    // waiting view). False, and nothing waits, when that channel is not open or the server
    // has refused it. Until "finished-importing-emails" or "error" ends the wait, a refusal of
    // the channel ends it: the error notice "Something went wrong." and loading off.
    bool waitForImport();
    bool isImportWaiting() const { return m_importWaiting; }

    // What each event does; the channels call these with the event's first argument.
    QCoro::Task<> onUserReady(QJsonValue payload);
    QCoro::Task<> onUpdateUserCredentials(QJsonValue payload);
    QCoro::Task<> onNewGmailEmail(QJsonValue payload);
    QCoro::Task<> onImportedEmail(QJsonValue payload);
    QCoro::Task<> onFinishedImportingEmails(QJsonValue payload);
    QCoro::Task<> onError(QJsonValue payload);

    const QString &webSocketUrl() const { return m_webSocketUrl; }
    const QString &webSocketEmailUrl() const { return m_webSocketEmailUrl; }
    const QString &webSocketLoginUrl() const { return m_webSocketLoginUrl; }

    // The connection of each channel; null until the channel is first opened and once closed.
    SocketIoClient *loginSocket() const { return m_loginSocket; }
    SocketIoClient *userSocket() const { return m_userSocket; }
    SocketIoClient *emailSocket() const { return m_emailSocket; }
    // The temporary tokens for which a login channel has been opened, oldest first.
    const QStringList &loginChannelTokens() const { return m_loginChannelTokens; }

Q_SIGNALS:
    void temporaryTokenChanged();
    // The server signed this client in with `token`.
    void userReady(const QString &token);
    // The server answered the sign-in without a token.
    void signInRefused();

private:
    // A new connection of a channel in place of `slot`'s, which is closed; not yet connecting.
    SocketIoClient *openChannel(QPointer<SocketIoClient> &slot, const QString &address, const QString &token);
    static void closeChannel(QPointer<SocketIoClient> &slot);
    void onEmailChannelError(SocketIoClient *socket, const QJsonValue &data);
    void endImportWait();

    QString m_webSocketUrl;
    QString m_webSocketEmailUrl;
    QString m_webSocketLoginUrl;
    QString m_temporaryToken;
    QPointer<SocketIoClient> m_loginSocket;
    QPointer<SocketIoClient> m_userSocket;
    QPointer<SocketIoClient> m_emailSocket;
    QStringList m_loginChannelTokens;
    bool m_importWaiting = false;
    UserService &m_users;
    EmailService &m_emails;
};
