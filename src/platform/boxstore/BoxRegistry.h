#pragma once

#include "platform/boxstore/BoxAdapter.h"

#include <QString>

#include <array>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

class BoxObject;

// The adapters known to a store, by type id (for reading) and by record class (for writing).
class BoxRegistry
{
public:
    // Throws BoxError when the type id is above 223 or already taken. When two adapters write
    // the same class, the first one registered writes it.
    void registerAdapter(std::shared_ptr<const BoxAdapter> adapter);

    bool isRegistered(int typeId) const;
    const BoxAdapter *adapterForTypeId(int typeId) const;
    // Null when the record's class has no adapter.
    const BoxAdapter *adapterFor(const BoxObject &record) const;

private:
    std::vector<std::shared_ptr<const BoxAdapter>> m_adapters;
    std::array<const BoxAdapter *, BoxAdapter::kMaxTypeId + 1> m_byTypeId{};
    std::unordered_map<std::type_index, const BoxAdapter *> m_byClass;
};

// A readable name of a C++ class for error messages.
QString boxTypeName(const std::type_info &type);
