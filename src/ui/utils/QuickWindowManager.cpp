#include "ui/utils/QuickWindowManager.h"

#include "platform/logging/Logger.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace {

// The largest size Qt accepts for a window (QWIDGETSIZE_MAX without pulling in Qt Widgets).
constexpr int kUnlimited = (1 << 24) - 1;

} // namespace

QuickWindowManager::QuickWindowManager(QObject *parent)
    : QObject(parent)
{
}

void QuickWindowManager::attachWindow(QQuickWindow *window)
{
    m_window = window;
    m_attached = true;
    applySizeLimits();
    // Each waiting request goes on exactly once, in the order the requests were made.
    const std::vector<std::coroutine_handle<>> waiting = std::exchange(m_waiting, {});
    for (std::coroutine_handle<> request : waiting)
        request.resume();
}

void QuickWindowManager::WindowAttached::await_suspend(std::coroutine_handle<> request)
{
    manager->m_waiting.push_back(request);
}

QCoro::Task<bool> QuickWindowManager::readyWindow()
{
    co_await WindowAttached{this};
    // Once the window has gone (the program is ending) nothing waits for it any more.
    co_return !m_window.isNull();
}

QCoro::Task<> QuickWindowManager::ensureInitialized()
{
    // Nothing to prepare: the window comes with the root view and is awaited where it is needed.
    co_return;
}

QCoro::Task<> QuickWindowManager::waitUntilReadyToShow(std::optional<WindowOptions> options)
{
    const bool ready = co_await readyWindow();
    if (!ready || !options)
        co_return;
    const Qt::WindowStates states = m_window->windowStates();
    if (states & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        m_window->setWindowStates(Qt::WindowNoState);
    applyOptions(*options);
}

void QuickWindowManager::applyOptions(const WindowOptions &options)
{
    Qt::WindowFlags flags = m_window->flags();
    flags.setFlag(Qt::FramelessWindowHint, options.titleBarHidden);
    // A tool window has no task bar entry.
    flags.setFlag(Qt::Tool, options.skipTaskbar);
    if (flags != m_window->flags())
        m_window->setFlags(flags);
    m_window->setColor(QColor::fromRgba(options.backgroundArgb));

    // Asked sizes are logical; at a large scale factor, or on a small screen, they may not fit.
    // The window stays whole on the screen's free area, its title bar within reach.
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QSize asked = options.size.isValid() ? options.size : m_window->size();
    const std::optional<QPoint> position =
        options.position ? options.position : options.centered ? std::nullopt : std::optional(m_window->position());
    const QRect frame = fitWindowToScreen(asked, position, available);
    // A window that may not be resized keeps the size it is given, not its previous one.
    if (!m_resizable) {
        m_window->setMinimumSize(frame.size());
        m_window->setMaximumSize(frame.size());
    }
    m_window->resize(frame.size());
    m_window->setPosition(frame.topLeft());
    qCDebug(logUi) << "window options applied:" << m_window->geometry() << "on" << available;
}

void QuickWindowManager::applySizeLimits()
{
    if (!m_window)
        return;
    if (m_resizable) {
        m_window->setMinimumSize(QSize(0, 0));
        m_window->setMaximumSize(QSize(kUnlimited, kUnlimited));
    } else {
        m_window->setMinimumSize(m_window->size());
        m_window->setMaximumSize(m_window->size());
    }
}

QCoro::Task<> QuickWindowManager::show()
{
    const bool ready = co_await readyWindow();
    if (ready)
        m_window->show();
}

QCoro::Task<> QuickWindowManager::hide()
{
    const bool ready = co_await readyWindow();
    if (ready)
        m_window->hide();
}

QCoro::Task<> QuickWindowManager::focus()
{
    const bool ready = co_await readyWindow();
    if (!ready)
        co_return;
    m_window->raise();
    m_window->requestActivate();
}

QCoro::Task<> QuickWindowManager::minimize()
{
    const bool ready = co_await readyWindow();
    if (ready)
        m_window->showMinimized();
}

QCoro::Task<> QuickWindowManager::maximize()
{
    const bool ready = co_await readyWindow();
    if (ready)
        m_window->showMaximized();
}

QCoro::Task<> QuickWindowManager::unmaximize()
{
    const bool ready = co_await readyWindow();
    if (ready)
        m_window->showNormal();
}

QCoro::Task<bool> QuickWindowManager::isMaximized()
{
    const bool ready = co_await readyWindow();
    if (!ready)
        co_return false;
    co_return m_window->windowStates().testFlag(Qt::WindowMaximized);
}

QCoro::Task<> QuickWindowManager::setResizable(bool resizable)
{
    m_resizable = resizable;
    const bool ready = co_await readyWindow();
    if (ready)
        applySizeLimits();
}

QCoro::Task<> QuickWindowManager::setFrameless()
{
    const bool ready = co_await readyWindow();
    if (ready)
        m_window->setFlag(Qt::FramelessWindowHint, true);
}
