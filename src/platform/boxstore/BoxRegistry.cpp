/*
 * Keeps the adapters and finds them in two ways: by type id, as reading a record needs, and by the
 * class of a record at hand. Both lookups give null when nothing is registered. The tables hold
 * plain pointers into adapters that the registry's own list keeps alive.
 */
#include "platform/boxstore/BoxRegistry.h"

#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxObject.h"

#include <QString>

#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif

void BoxRegistry::registerAdapter(std::shared_ptr<const BoxAdapter> adapter)
{
    if (!adapter)
        throw BoxError(QStringLiteral("Cannot register a null adapter."));
    const int id = adapter->typeId();
    if (id > BoxAdapter::kMaxTypeId) {
        throw BoxError(QStringLiteral("Type id %1 is out of range: type ids run from 0 to %2.")
                           .arg(id)
                           .arg(BoxAdapter::kMaxTypeId));
    }
    if (m_byTypeId[size_t(id)])
        throw BoxError(QStringLiteral("There is already an adapter for type id %1.").arg(id));
    m_byTypeId[size_t(id)] = adapter.get();
    // If the class already has an adapter, emplace leaves that one in place; the new one is then
    // found by its type id only.
    m_byClass.emplace(adapter->recordType(), adapter.get());
    // Last, because the move empties adapter, which the lines above still use.
    m_adapters.push_back(std::move(adapter));
}

bool BoxRegistry::isRegistered(int typeId) const
{
    return adapterForTypeId(typeId) != nullptr;
}

const BoxAdapter *BoxRegistry::adapterForTypeId(int typeId) const
{
    if (typeId < 0 || typeId > BoxAdapter::kMaxTypeId)
        return nullptr;
    return m_byTypeId[size_t(typeId)];
}

const BoxAdapter *BoxRegistry::adapterFor(const BoxObject &record) const
{
    // typeid of a polymorphic reference gives the actual class, so a record of a derived class
    // does not find its base's adapter.
    const auto found = m_byClass.find(std::type_index(typeid(record)));
    return found == m_byClass.end() ? nullptr : found->second;
}

QString boxTypeName(const std::type_info &type)
{
#if defined(__GNUG__)
    int status = 0;
    // The returned buffer comes from malloc and belongs to the caller, hence the free on both
    // paths; freeing null does nothing.
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        QString name = QString::fromUtf8(demangled);
        std::free(demangled);
        return name;
    }
    std::free(demangled);
#endif
    return QString::fromUtf8(type.name());
}
