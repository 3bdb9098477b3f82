#pragma once

#include "platform/launch/UrlLauncher.h"

// Hands addresses to the desktop (QDesktopServices): the user's browser. A desktop has no web
// view of the program's own, so both modes open the browser.
class DesktopUrlLauncher : public UrlLauncher
{
public:
    bool launchUrl(const QUrl &url, Mode mode) override;
};
