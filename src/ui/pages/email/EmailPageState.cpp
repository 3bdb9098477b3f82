#include "ui/pages/email/EmailPageState.h"

#include "domain/email/EmailService.h"
#include "platform/async/Detached.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"
#include "platform/window/WindowManager.h"
#include "ui/utils/Breakpoints.h"

EmailPageState::EmailPageState(QObject *parent)
    : QObject(parent)
{
}

void EmailPageState::setScreenWidth(double width)
{
    if (m_screenWidth == width)
        return;
    m_screenWidth = width;
    Q_EMIT screenWidthChanged();
    if (m_isComplete)
        build();
}

void EmailPageState::componentComplete()
{
    m_isComplete = true;
    connect(&ServiceRegistry::instance().find<EmailService>(), &EmailService::update, this, &EmailPageState::build);
    build();
}

void EmailPageState::build()
{
    auto &registry = ServiceRegistry::instance();
    if (isDesktopPlatform()) {
        if (WindowManager *windowManager = registry.tryFind<WindowManager>())
            startDetached(windowManager->setResizable(true), QStringLiteral("resizable mailbox window"));
    }
    m_isWide = !is_laptop::down(m_screenWidth);
    m_hasMail = registry.find<EmailService>().emailModel()->mailboxSize() > 0;
    Q_EMIT built();
}
