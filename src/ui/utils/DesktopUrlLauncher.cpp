/*
 * Passes an address to the desktop, logs a refusal without naming the address, and returns the
 * outcome.
 */
#include "ui/utils/DesktopUrlLauncher.h"

#include "platform/logging/Logger.h"

#include <QDesktopServices>

bool DesktopUrlLauncher::launchUrl(const QUrl &url, Mode)
{
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened)
        qCWarning(logUi) << "the desktop could not open an address in the browser";
    return opened;
}
