#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppState;

// `AppState.root` from any view: the app root's state of the window the view is in (null when
// the view is in none), for the controls that switch the theme.
class AppStateAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(AppState *root READ root CONSTANT)

public:
    explicit AppStateAttached(QObject *attachee);
    AppState *root() const;

private:
    QObject *m_attachee;
};

// The state of the root view: whether a user was signed in at start and which theme is in
// force. Every start is dark; the theme is not remembered.
class AppState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(AppStateAttached)

    Q_PROPERTY(bool isLoggedIn READ isLoggedIn WRITE setIsLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(bool isLightTheme READ isLightTheme NOTIFY isLightThemeChanged)
    Q_PROPERTY(QString initialRoute READ initialRoute NOTIFY isLoggedInChanged)

public:
    explicit AppState(QObject *parent = nullptr);

    static AppStateAttached *qmlAttachedProperties(QObject *attachee);
    // The state of the app root whose window shows `view`.
    static AppState *of(QObject *view);

    bool isLoggedIn() const { return m_isLoggedIn; }
    void setIsLoggedIn(bool loggedIn);
    bool isLightTheme() const { return m_isLightTheme; }
    // The mailbox for a signed-in user, else the login screen.
    QString initialRoute() const;

    // Starts initAsyncState without waiting for it.
    Q_INVOKABLE void initState();
    // On desktop: sizes the window for the first screen (not awaited) and prepares desktop
    // notifications under the program's name.
    QCoro::Task<> initAsyncState();

    // Switches between the light and the dark theme.
    Q_INVOKABLE void changeTheme();

    // Opens the account-import dialog of this window (one dialog, whichever view asks).
    Q_INVOKABLE void showImportAccountDialog() { Q_EMIT importAccountDialogRequested(); }

    // The platform asked to close the window: WindowCloser hides it behind the tray icon, or
    // ends the program when no icon is shown.
    Q_INVOKABLE void handleWindowClose();

Q_SIGNALS:
    void isLoggedInChanged();
    void isLightThemeChanged();
    void importAccountDialogRequested();

private:
    bool m_isLoggedIn = false;
    bool m_isLightTheme = false;
};
