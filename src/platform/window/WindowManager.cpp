/*
 * Computes where a window fits on a screen, and brings a window up in a fixed order: initialise,
 * apply the options, show, focus.
 */
#include "platform/window/WindowManager.h"

#include <algorithm>

QRect fitWindowToScreen(QSize size, std::optional<QPoint> position, const QRect &available)
{
    if (available.isEmpty())
        return QRect(position.value_or(QPoint()), size);
    const QSize fitted = size.boundedTo(available.size()).expandedTo(QSize(1, 1));
    QRect frame(QPoint(), fitted);
    if (!position) {
        frame.moveCenter(available.center());
        return frame;
    }
    // QRect::right() is left + width - 1, hence the + 1: an area from 0 to 1919 and a width of 400
    // give 1520 as the last x. The fitted size never exceeds the area, so the bounds stay in the
    // order std::clamp requires.
    const int x = std::clamp(position->x(), available.left(), available.right() - fitted.width() + 1);
    const int y = std::clamp(position->y(), available.top(), available.bottom() - fitted.height() + 1);
    frame.moveTopLeft(QPoint(x, y));
    return frame;
}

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
