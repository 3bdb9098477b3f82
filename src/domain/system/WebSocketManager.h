#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/socketio/SocketIoClient.h"

// The realtime channels: login (sign-in finished), user (renewed tokens) and email (new and
// imported mail). Until a user has signed in, a temporary token stands for this client: the
// sign-in request carries it and the server answers on the login channel that presented it.
// No channel is ever closed: opening one again makes a new connection beside the old one.
class WebSocketManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString temporaryToken READ getTemporaryToken NOTIFY temporaryTokenChanged)

public:
    // Reads the three channel addresses from the configuration.
    WebSocketManager();
    ~WebSocketManager() override;

    QCoro::Task<> onInit();
    // A new temporary token, then a login channel for it.
    QCoro::Task<> refreshTemporaryToken();
    QString getTemporaryToken() const { return m_temporaryToken; }

    QCoro::Task<> handleLoginEvents();
    QCoro::Task<> handleUserEvents(QString sessionToken);
    QCoro::Task<> handleEmailEvents(QString sessionToken);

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

    // The latest connection of each channel; null until the channel is first opened.
    SocketIoClient *loginSocket() const { return m_loginSocket; }
    SocketIoClient *userSocket() const { return m_userSocket; }
    SocketIoClient *emailSocket() const { return m_emailSocket; }
    // The temporary tokens for which a login channel has been opened, oldest first.
    const QStringList &loginChannelTokens() const { return m_loginChannelTokens; }

Q_SIGNALS:
    void temporaryTokenChanged();

private:
    SocketIoClient *openChannel(const QString &address, const QString &token);

    QString m_webSocketUrl;
    QString m_webSocketEmailUrl;
    QString m_webSocketLoginUrl;
    QString m_temporaryToken;
    QPointer<SocketIoClient> m_loginSocket;
    QPointer<SocketIoClient> m_userSocket;
    QPointer<SocketIoClient> m_emailSocket;
    QStringList m_loginChannelTokens;
};
