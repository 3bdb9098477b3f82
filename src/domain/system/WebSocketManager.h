#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// The realtime channels: login (sign-in finished), user (renewed tokens) and email (new and
// imported mail). Until a user has signed in, a temporary token stands for this client: the
// sign-in request carries it and the server answers on the login channel that presented it.
class WebSocketManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString temporaryToken READ getTemporaryToken NOTIFY temporaryTokenChanged)

public:
    // Reads the three channel addresses from the configuration.
    WebSocketManager();

    QCoro::Task<> onInit();
    // A new temporary token, then a login channel for it.
    QCoro::Task<> refreshTemporaryToken();
    QString getTemporaryToken() const { return m_temporaryToken; }

    QCoro::Task<> handleLoginEvents();

    const QString &webSocketUrl() const { return m_webSocketUrl; }
    const QString &webSocketEmailUrl() const { return m_webSocketEmailUrl; }
    const QString &webSocketLoginUrl() const { return m_webSocketLoginUrl; }

    // The temporary tokens for which a login channel has been asked, oldest first.
    const QStringList &loginChannelTokens() const { return m_loginChannelTokens; }

Q_SIGNALS:
    void temporaryTokenChanged();
    void loginChannelRequested(const QString &temporaryToken);

private:
    QString m_webSocketUrl;
    QString m_webSocketEmailUrl;
    QString m_webSocketLoginUrl;
    QString m_temporaryToken;
    QStringList m_loginChannelTokens;
};
