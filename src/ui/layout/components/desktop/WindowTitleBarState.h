#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class WindowManager;

// The state of the window's own title bar. `isMaximized` starts false, takes the window
// manager's answer once it arrives, and from then on follows only this bar's maximise button:
// maximising by a double click in the drag area or by a platform shortcut leaves it as it is.
class WindowTitleBarState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool isMaximized READ isMaximized NOTIFY isMaximizedChanged)
    Q_PROPERTY(QString route READ route WRITE setRoute NOTIFY routeChanged)
    // The login screen's bar has no maximise button and lets the page show through.
    Q_PROPERTY(bool showMaximizeButton READ showMaximizeButton NOTIFY routeChanged)
    Q_PROPERTY(bool isTransparent READ isTransparent NOTIFY routeChanged)

public:
    explicit WindowTitleBarState(QObject *parent = nullptr);

    bool isMaximized() const { return m_isMaximized; }
    const QString &route() const { return m_route; }
    void setRoute(const QString &route);
    bool showMaximizeButton() const;
    bool isTransparent() const;

    Q_INVOKABLE void minimizeWindow();
    Q_INVOKABLE void toggleMaximizeWindow();
    // Hides the window behind the tray icon, or ends the program when no icon is shown
    // (WindowCloser).
    Q_INVOKABLE void closeWindow();
    // A double click in the drag area: maximise, or restore a maximised window.
    Q_INVOKABLE void handleDoubleClick();

Q_SIGNALS:
    void isMaximizedChanged();
    void routeChanged();

private:
    QCoro::Task<> fetchIsMaximized();
    QCoro::Task<> toggleMaximize(bool wasMaximized);
    QCoro::Task<> doubleClickToggle();
    void setIsMaximized(bool maximized);

    bool m_isMaximized = false;
    QString m_route;
};
