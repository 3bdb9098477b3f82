/*
 * Answers the page frame's visibility questions afresh on each read, from three inputs: the route,
 * the window's width and the desktop flag, which is taken once at construction. Both setters emit
 * the same signal, so a change of either input makes bindings on all the derived properties
 * evaluate again.
 */
#include "ui/layout/LayoutState.h"

#include "domain/system/Routes.h"
#include "platform/system/Platform.h"
#include "ui/utils/Breakpoints.h"

LayoutState::LayoutState(QObject *parent)
    : QObject(parent)
    , m_isDesktop(isDesktopPlatform())
{
}

void LayoutState::setRoute(const QString &route)
{
    if (m_route == route)
        return;
    m_route = route;
    Q_EMIT changed();
}

void LayoutState::setScreenWidth(double width)
{
    if (m_screenWidth == width)
        return;
    m_screenWidth = width;
    Q_EMIT changed();
}

bool LayoutState::isLogin() const
{
    return m_route != routes::login;
}

bool LayoutState::isEmailDetails() const
{
    // Looks anywhere in the route and needs the trailing slash: "/emails/42" counts, plain
    // "/emails" does not.
    return m_route.contains(QLatin1String("/emails/"));
}

bool LayoutState::showTopBar() const
{
    return is_laptop::down(m_screenWidth) && isLogin();
}

bool LayoutState::showTitleBar() const
{
    return is_laptop::up(m_screenWidth) && m_isDesktop;
}

bool LayoutState::showComposeButton() const
{
    return is_laptop::down(m_screenWidth) && isLogin() && !isEmailDetails();
}

bool LayoutState::showBottomBar() const
{
    return is_laptop::down(m_screenWidth) && isLogin();
}

bool LayoutState::wrapInInboxBar() const
{
    return m_route == routes::emails && is_laptop::down(m_screenWidth);
}
