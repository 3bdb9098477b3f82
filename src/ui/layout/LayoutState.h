#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Which bars the page frame puts around a page, from the window's width and the route:
//
//   piece            shown when
//   top bar          IsLaptop.down and signed in (route is not "/login")
//   title bar        IsLaptop.up and on desktop (above the body)
//   compose button   IsLaptop.down, signed in and not a message's details
//   bottom bar       IsLaptop.down and signed in
//   inbox tab bar    IsLaptop.down and the route is exactly "/emails" (wraps the body)
//
// At exactly 1024 both width tests hold, so a signed-in desktop page then has the phone bars and
// two title bars (one inside the top bar, one above the body).
class LayoutState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString route READ route WRITE setRoute NOTIFY changed)
    Q_PROPERTY(double screenWidth READ screenWidth WRITE setScreenWidth NOTIFY changed)
    Q_PROPERTY(bool isDesktop READ isDesktop CONSTANT)
    Q_PROPERTY(bool isLogin READ isLogin NOTIFY changed)
    Q_PROPERTY(bool isEmailDetails READ isEmailDetails NOTIFY changed)
    Q_PROPERTY(bool showTopBar READ showTopBar NOTIFY changed)
    Q_PROPERTY(bool showTitleBar READ showTitleBar NOTIFY changed)
    Q_PROPERTY(bool showComposeButton READ showComposeButton NOTIFY changed)
    Q_PROPERTY(bool showBottomBar READ showBottomBar NOTIFY changed)
    Q_PROPERTY(bool wrapInInboxBar READ wrapInInboxBar NOTIFY changed)

public:
    explicit LayoutState(QObject *parent = nullptr);

    const QString &route() const { return m_route; }
    void setRoute(const QString &route);
    double screenWidth() const { return m_screenWidth; }
    void setScreenWidth(double width);
    bool isDesktop() const { return m_isDesktop; }

    // True on every route but "/login": a signed-in page is shown.
    bool isLogin() const;
    bool isEmailDetails() const;

    bool showTopBar() const;
    bool showTitleBar() const;
    bool showComposeButton() const;
    bool showBottomBar() const;
    bool wrapInInboxBar() const;

Q_SIGNALS:
    void changed();

private:
    QString m_route;
    double m_screenWidth = 0;
    bool m_isDesktop;
};
