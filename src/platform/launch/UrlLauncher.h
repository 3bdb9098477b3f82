#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// Opens addresses outside the program: the system browser, or a web view inside the program
// where the platform has one. Opening returns at once; the browser works on its own.
class UrlLauncher
{
public:
    enum class Mode {
        PlatformDefault,  // whatever the platform does with the address (normally the browser)
        InAppWebView,     // a web view inside the program where there is one, else the default
    };

    virtual ~UrlLauncher() = default;
    // Whether the platform accepted the address.
    virtual bool launchUrl(const QUrl &url, Mode mode) = 0;
};

// Keeps the addresses it is given instead of opening them; `onLaunch`, when set, plays the
// browser (tests follow a consent address with it).
class RecordingUrlLauncher : public UrlLauncher
{
public:
    struct Launch
    {
        QUrl url;
        Mode mode;
    };

    bool launchUrl(const QUrl &url, Mode mode) override
    {
        launches.append({url, mode});
        if (onLaunch)
            onLaunch(url);
        return result;
    }

    QList<Launch> launches;
    std::function<void(const QUrl &)> onLaunch;
    bool result = true;
};
