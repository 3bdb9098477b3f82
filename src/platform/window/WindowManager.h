#pragma once

#include <QCoroTask>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Options applied to the program's window when it is (re)shown.
struct WindowOptions
{
    QSize size;
    // Where the window's top left goes; when unset the window is centred (`centered`).
    std::optional<QPoint> position;
    bool centered = true;
    quint32 backgroundArgb = 0x00000000; // transparent
    bool skipTaskbar = false;
    bool titleBarHidden = true;
};

// The desktop window as the rest of the program drives it. The real implementation comes with
// the view layer; the program starts with the headless one until a window exists.
class WindowManager
{
public:
    virtual ~WindowManager() = default;

    virtual QCoro::Task<> ensureInitialized() = 0;
    // Leaves full screen, the maximised and the minimised state, then applies the options.
    virtual QCoro::Task<> waitUntilReadyToShow(std::optional<WindowOptions> options) = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> hide() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<> minimize() = 0;
    virtual QCoro::Task<> maximize() = 0;
    virtual QCoro::Task<> unmaximize() = 0;
    virtual QCoro::Task<bool> isMaximized() = 0;
    virtual QCoro::Task<> setResizable(bool resizable) = 0;
    virtual QCoro::Task<> setFrameless() = 0;
};

// Where a window asked to be `size` at `position` (centred when none) goes on a screen whose free
// area is `available`: no larger than that area and wholly inside it, so that its title bar and
// edges can always be reached. An empty area (no screen known) changes nothing.
QRect fitWindowToScreen(QSize size, std::optional<QPoint> position, const QRect &available);

// Sizes and centres the window, then shows and focuses it. Callers start it without waiting.
QCoro::Task<> setWindowSize(WindowManager &windowManager, int width, int height);
// The same with every option of the window given (background, taskbar, title bar).
QCoro::Task<> setWindowSize(WindowManager &windowManager, WindowOptions options);
