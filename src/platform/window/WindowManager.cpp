#include "platform/window/WindowManager.h"

QCoro::Task<> setWindowSize(WindowManager &windowManager, int width, int height)
{
    WindowOptions options;
    options.size = QSize(width, height);
    co_await setWindowSize(windowManager, options);
}

QCoro::Task<> setWindowSize(WindowManager &windowManager, WindowOptions options)
{
    co_await windowManager.ensureInitialized();
    co_await windowManager.waitUntilReadyToShow(options);
    co_await windowManager.show();
    co_await windowManager.focus();
}
