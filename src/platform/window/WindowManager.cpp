#include "platform/window/WindowManager.h"

QCoro::Task<> setWindowSize(WindowManager &windowManager, int width, int height)
{
    co_await windowManager.ensureInitialized();
    WindowOptions options;
    options.size = QSize(width, height);
    co_await windowManager.waitUntilReadyToShow(options);
    co_await windowManager.show();
    co_await windowManager.focus();
}
