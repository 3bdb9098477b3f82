#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

class UserService;
class WebSocketManager;

// The one owner of signing in and out. Given what it drives when the program is put together,
// it takes the sign-ins the login channel delivers and every request to end the session (the
// user's, the server's refusal of the token, a sign-in answered without one), and tells the rest
// of the program through `signedIn` and `sessionEnded`. It never navigates or touches the
// window: the views do that when they hear the signals.
//
// Signing in: the token is stored and the user read from it, the selected sender account is
// restored (the one chosen last, else the first linked account), then the email and user channels
// open. Signing out: the channels that carry the token close first (nothing of the old session
// arrives any more), `sessionEnded` lets everything shown for the session go, the token and the
// user are forgotten, and a login channel opens for the next sign-in. Several requests to end
// the same session (replies refused at once) end it once.
class SessionService : public QObject
{
    Q_OBJECT

public:
    enum class EndReason {
        SignedOut,    // the user logged out
        Expired,      // the server refused the session's token
        SignInFailed, // a sign-in came back without a token
    };
    Q_ENUM(EndReason)

    SessionService(UserService &users, WebSocketManager &channels);

    QCoro::Task<> signIn(QString token);
    QCoro::Task<> signOut(EndReason reason);

    // A sign-out is under way: replies refused meanwhile belong to the session that is ending.
    bool isEnding() const { return m_ending; }

Q_SIGNALS:
    // A sign-in completed: the user is known and the channels are open.
    void signedIn();
    // The session is over (its channels are already closed); `reason` says who ended it.
    void sessionEnded(SessionService::EndReason reason);

private:
    UserService &m_users;
    WebSocketManager &m_channels;
    bool m_ending = false;
};
