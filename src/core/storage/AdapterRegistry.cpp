#include "AdapterRegistry.h"

namespace tavrix {

Result<void> AdapterRegistry::registerAdapter(std::unique_ptr<TypeAdapter> adapter)
{
    const int id = adapter->typeId();
    if (id < 0 || id > MaxTypeId)
        return makeError(Error::Kind::Usage, QStringLiteral("Type id %1 is outside 0 to %2.").arg(id).arg(MaxTypeId));
    if (m_byId[id])
        return makeError(Error::Kind::Usage, QStringLiteral("There is already an adapter for type id %1.").arg(id));
    if (m_byType.count(adapter->recordType()))
        return makeError(Error::Kind::Usage, QStringLiteral("The record type of type id %1 already has an adapter.").arg(id));
    m_byType.emplace(adapter->recordType(), adapter.get());
    m_byId[id] = std::move(adapter);
    return {};
}

const TypeAdapter *AdapterRegistry::byTypeId(int typeId) const
{
    if (typeId < 0 || typeId > MaxTypeId)
        return nullptr;
    return m_byId[typeId].get();
}

const TypeAdapter *AdapterRegistry::forObject(const StoredObject &object) const
{
    auto it = m_byType.find(std::type_index(typeid(object)));
    return it == m_byType.end() ? nullptr : it->second;
}

} // namespace tavrix
