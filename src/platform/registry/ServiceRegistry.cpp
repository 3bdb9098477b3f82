#include "platform/registry/ServiceRegistry.h"

ServiceRegistry &ServiceRegistry::instance()
{
    static ServiceRegistry registry;
    return registry;
}

void ServiceRegistry::clear()
{
    while (!m_entries.empty())
        m_entries.pop_back();
}
