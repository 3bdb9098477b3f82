/*
 * Gathers what the mailbox page depends on in one build() step and announces the result with a
 * single signal. Nothing is built before componentComplete(), which also connects the mail
 * service; from then on the service's two signals and each new width repeat the whole step.
 */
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
    // QML can assign the width while the object is still being created; componentComplete() then
    // makes the first build with it.
    if (m_isComplete)
        build();
}

void EmailPageState::componentComplete()
{
    m_isComplete = true;
    auto &emails = ServiceRegistry::instance().find<EmailService>();
    connect(&emails, &EmailService::update, this, &EmailPageState::build);
    connect(&emails, &EmailService::isOpeningStoreChanged, this, &EmailPageState::build);
    build();
}

void EmailPageState::build()
{
    auto &registry = ServiceRegistry::instance();
    if (isDesktopPlatform()) {
        if (WindowManager *windowManager = registry.tryFind<WindowManager>())
            startDetached(windowManager->setResizable(true), QStringLiteral("resizable mailbox window"));
    }
    // At exactly 1024 down() still holds, so the page is not wide there.
    m_isWide = !is_laptop::down(m_screenWidth);
    // While the store is read at start the mailbox shows its (empty) list, not the import.
    auto &emails = registry.find<EmailService>();
    m_hasMail = emails.isOpeningStore() || emails.emailModel()->mailboxSize() > 0;
    Q_EMIT built();
}
