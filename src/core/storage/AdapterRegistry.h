#pragma once

#include "RecordAdapter.h"
#include "platform/common/Result.h"

#include <array>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace tavrix {

// The storage adapters by type id (0 to 223; the record tag is 32 + type id) and by
// record type.
class AdapterRegistry {
public:
    static constexpr int MaxTypeId = 223;

    Result<void> registerAdapter(std::unique_ptr<TypeAdapter> adapter);
    template<typename A>
    Result<void> registerAdapter() { return registerAdapter(std::make_unique<A>()); }

    const TypeAdapter *byTypeId(int typeId) const;
    const TypeAdapter *forObject(const StoredObject &object) const;
    bool has(std::type_index type) const { return m_byType.count(type) != 0; }

private:
    std::array<std::unique_ptr<TypeAdapter>, MaxTypeId + 1> m_byId;
    std::unordered_map<std::type_index, const TypeAdapter *> m_byType;
};

} // namespace tavrix
