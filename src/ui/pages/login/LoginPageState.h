#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The login screen's handlers. What the screen shows follows the user service's `isLoading`:
// the form, or the waiting view while a sign-in runs in the browser.
class LoginPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    // How long the waiting view waits for the sign-in before the form comes back.
    static constexpr int kSignInTimeoutMs = 10'000;

    explicit LoginPageState(QObject *parent = nullptr);

    // Opens the consent page, shows the waiting view and starts the wait's timer. Nothing
    // cancels the timer: a sign-in that completes later still signs the user in.
    Q_INVOKABLE void handleGmailSignIn();
    // The wait is over: back to the form with "Login timeout. Try again.", unless the sign-in
    // has completed meanwhile.
    static void handleTimeout();
    // The form's fields take no input of consequence.
    Q_INVOKABLE void handleInputChange(const QString &) {}
    // The buttons of the other providers and of the form.
    Q_INVOKABLE void showOnlyGmailNotice();

    // Tests shorten the wait.
    static void setTimeoutForTesting(int milliseconds);

private:
    static QCoro::Task<> signInWithGmail();
};
