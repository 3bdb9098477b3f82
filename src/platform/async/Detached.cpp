#include "platform/async/Detached.h"

#include "platform/logging/Logger.h"

#include <exception>

namespace {

QCoro::Task<> guard(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qCWarning(logCore).noquote() << what << "failed:" << QString::fromUtf8(error.what());
    } catch (...) {
        qCWarning(logCore).noquote() << what << "failed with an unknown error";
    }
}

} // namespace

void startDetached(QCoro::Task<> task, QString what)
{
    // The guard is eager: it runs until the task's first suspension and is then owned by the
    // coroutine machinery until it finishes.
    guard(std::move(task), std::move(what));
}
