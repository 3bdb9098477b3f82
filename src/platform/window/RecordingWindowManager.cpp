/*
 * Changes plain state fields and appends one line of text per request, which also goes to the UI
 * log. No coroutine here suspends, so the fields and the list are up to date as soon as a call
 * returns. ensureInitialized and isMaximized leave no entry.
 */
#include "platform/window/RecordingWindowManager.h"

#include "platform/logging/Logger.h"

void RecordingWindowManager::record(const QString &call)
{
    calls.append(call);
    qCDebug(logUi).noquote() << "window:" << call;
}

QCoro::Task<> RecordingWindowManager::ensureInitialized()
{
    co_return;
}

QCoro::Task<> RecordingWindowManager::waitUntilReadyToShow(std::optional<WindowOptions> options)
{
    // Cleared with or without options, while visible stays as it was.
    maximized = false;
    minimized = false;
    if (options) {
        lastOptions = options;
        size = options->size;
        // The text holds the size alone; position, background and the other options are found in
        // lastOptions.
        record(QStringLiteral("size %1x%2").arg(size.width()).arg(size.height()));
    } else {
        record(QStringLiteral("ready"));
    }
    co_return;
}

QCoro::Task<> RecordingWindowManager::show()
{
    visible = true;
    record(QStringLiteral("show"));
    co_return;
}

QCoro::Task<> RecordingWindowManager::hide()
{
    visible = false;
    record(QStringLiteral("hide"));
    co_return;
}

QCoro::Task<> RecordingWindowManager::focus()
{
    record(QStringLiteral("focus"));
    co_return;
}

QCoro::Task<> RecordingWindowManager::minimize()
{
    // maximized is kept, so both flags can be true until waitUntilReadyToShow clears them.
    minimized = true;
    record(QStringLiteral("minimize"));
    co_return;
}

QCoro::Task<> RecordingWindowManager::maximize()
{
    maximized = true;
    record(QStringLiteral("maximize"));
    co_return;
}

QCoro::Task<> RecordingWindowManager::unmaximize()
{
    maximized = false;
    record(QStringLiteral("unmaximize"));
    co_return;
}

QCoro::Task<bool> RecordingWindowManager::isMaximized()
{
    co_return maximized;
}

QCoro::Task<> RecordingWindowManager::setResizable(bool value)
{
    resizable = value;
    record(QStringLiteral("resizable %1").arg(value ? u"true" : u"false"));
    co_return;
}

QCoro::Task<> RecordingWindowManager::setFrameless()
{
    frameless = true;
    record(QStringLiteral("frameless"));
    co_return;
}
