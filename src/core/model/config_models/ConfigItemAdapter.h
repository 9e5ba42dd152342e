#pragma once

#include "ConfigItem.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 5 of ConfigItem. The value is written with the tag of its own kind (text,
// boolean, integer; real numbers and date-times as such); the choices as a list of
// ConfigOption records. The text of the sync password setting ("syn_pwd") is sealed at
// rest like every other secret.
class ConfigItemAdapter final : public RecordAdapter<ConfigItem> {
public:
    static constexpr int TypeId = 6;
    ConfigItemAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const ConfigItem &item) const override;
    std::shared_ptr<ConfigItem> build(const RecordFields &f) const override;
};

} // namespace tavrix
