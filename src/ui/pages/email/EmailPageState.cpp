#include "ui/pages/email/EmailPageState.h"

#include "platform/async/Detached.h"
#include "platform/registry/ServiceRegistry.h"
#include "platform/system/Platform.h"
#include "platform/window/WindowManager.h"

EmailPageState::EmailPageState(QObject *parent)
    : QObject(parent)
{
}

void EmailPageState::build()
{
    if (!isDesktopPlatform())
        return;
    if (WindowManager *windowManager = ServiceRegistry::instance().tryFind<WindowManager>())
        startDetached(windowManager->setResizable(true), QStringLiteral("resizable mailbox window"));
}
