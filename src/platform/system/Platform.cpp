/*
 * Answers from the override while one is set, otherwise from the platform macros the program was
 * compiled with.
 */
#include "platform/system/Platform.h"

#include <QtGlobal>

namespace {
std::optional<bool> g_override;
}

bool isDesktopPlatform()
{
    if (g_override)
        return *g_override;
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS) || defined(__ANDROID__)
    return false;
#else
    return true;
#endif
}

void overrideDesktopPlatform(std::optional<bool> desktop)
{
    g_override = desktop;
}
