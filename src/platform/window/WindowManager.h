#pragma once

#include <QCoroTask>
#include <QSize>

#include <optional>

// Options applied to the program's window when it is (re)shown.
struct WindowOptions
{
    QSize size;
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

// Sizes and centres the window, then shows and focuses it. Callers start it without waiting.
QCoro::Task<> setWindowSize(WindowManager &windowManager, int width, int height);
// The same with every option of the window given (background, taskbar, title bar).
QCoro::Task<> setWindowSize(WindowManager &windowManager, WindowOptions options);
