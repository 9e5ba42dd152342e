#pragma once

#include "ConfigOption.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 2 of ConfigOption.
class ConfigOptionAdapter final : public RecordAdapter<ConfigOption> {
public:
    static constexpr int TypeId = 7;
    ConfigOptionAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const ConfigOption &option) const override;
    std::shared_ptr<ConfigOption> build(const RecordFields &f) const override;
};

} // namespace tavrix
