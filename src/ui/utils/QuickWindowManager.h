#pragma once

#include "platform/window/WindowManager.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <coroutine>
#include <vector>

#include <QQuickWindow>

// The window manager over the program's one QQuickWindow. The start sequence sizes the window
// before the root view exists, so requests that need the window wait until it is attached
// (that is the moment the window is "ready to show"), in the order they were made.
class QuickWindowManager : public QObject, public WindowManager
{
    Q_OBJECT

public:
    explicit QuickWindowManager(QObject *parent = nullptr);

    // Hands over the root view's window; waiting requests go on in order.
    void attachWindow(QQuickWindow *window);
    QQuickWindow *window() const { return m_window; }

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> waitUntilReadyToShow(std::optional<WindowOptions> options) override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> focus() override;
    QCoro::Task<> minimize() override;
    QCoro::Task<> maximize() override;
    QCoro::Task<> unmaximize() override;
    QCoro::Task<bool> isMaximized() override;
    QCoro::Task<> setResizable(bool resizable) override;
    QCoro::Task<> setFrameless() override;

    bool isResizable() const { return m_resizable; }

private:
    // Suspends a request until the window is attached.
    struct WindowAttached
    {
        QuickWindowManager *manager;
        bool await_ready() const noexcept { return manager->m_attached; }
        void await_suspend(std::coroutine_handle<> request);
        void await_resume() const noexcept {}
    };

    QCoro::Task<bool> readyWindow();
    void applyOptions(const WindowOptions &options);
    void applySizeLimits();

    QPointer<QQuickWindow> m_window;
    bool m_attached = false;
    std::vector<std::coroutine_handle<>> m_waiting;
    bool m_resizable = true;
};
