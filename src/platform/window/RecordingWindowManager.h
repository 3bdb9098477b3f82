#pragma once

#include "platform/window/WindowManager.h"

#include <QStringList>

// A window manager without a window: it keeps the state a window would have and records every
// call, in order. The program uses it until a real window exists (and to report what it would
// have done); tests use it to check what was asked of the window.
class RecordingWindowManager : public WindowManager
{
public:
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

    // "size 400x600", "show", "focus", "resizable true", ...
    QStringList calls;
    QSize size;
    // The options of the last waitUntilReadyToShow that had some.
    std::optional<WindowOptions> lastOptions;
    bool visible = false;
    bool maximized = false;
    bool minimized = false;
    bool resizable = true;
    bool frameless = false;

private:
    void record(const QString &call);
};
