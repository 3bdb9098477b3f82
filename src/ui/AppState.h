#pragma once

#include "domain/user/services/SessionService.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class AppState;
class QWindow;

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

// The state of the root view: whether a user was signed in at start, which theme is in force
// (every start is dark; the theme is not remembered), and the one place that moves between the
// top-level screens and sizes the window: at start, when the session signs in or ends, and when a
// message's own page is left by widening the window past the laptop breakpoint (the wide
// mailbox shows the same message in its pane). While the mailbox is shown, the window's size and
// place are remembered for the next run.
class AppState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(AppStateAttached)

    Q_PROPERTY(bool isLoggedIn READ isLoggedIn WRITE setIsLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(bool isLightTheme READ isLightTheme NOTIFY isLightThemeChanged)
    Q_PROPERTY(QString initialRoute READ initialRoute NOTIFY isLoggedInChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)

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
    double windowWidth() const { return m_windowWidth; }
    void setWindowWidth(double width);

    // Starts initAsyncState without waiting for it, and starts remembering the mailbox window.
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
    void windowWidthChanged();
    void importAccountDialogRequested();

private:
    void onSignedIn();
    void onSessionEnded(SessionService::EndReason reason);
    void showScreen(const QString &route);
    void watchMailboxGeometry(QWindow *window);
    void rememberMailboxGeometry();

    bool m_isLoggedIn = false;
    bool m_isLightTheme = false;
    double m_windowWidth = 0;
    QPointer<QWindow> m_window;
    // A move or resize is remembered once it has settled, not at every step of a drag.
    QTimer m_geometrySettled;
};
