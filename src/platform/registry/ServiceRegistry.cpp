/*
 * Backs the process-wide registry: its single instance, teardown in reverse order of entry, and
 * the one-shot wait that whenAvailable() loops on.
 */
#include "platform/registry/ServiceRegistry.h"

ServiceRegistry &ServiceRegistry::instance()
{
    static ServiceRegistry registry;
    return registry;
}

void ServiceRegistry::clear()
{
    // Popped one by one because a vector's own clear() promises no order of destruction.
    while (!m_entries.empty())
        m_entries.pop_back();
}

void ServiceRegistry::NextEntry::await_suspend(std::coroutine_handle<> waiting)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(registry, &ServiceRegistry::serviceAdded, registry, [waiting, connection] {
        // Disconnected before resuming, since the coroutine may wait again and a leftover
        // connection would resume it twice.
        QObject::disconnect(*connection);
        waiting.resume();
    });
}
