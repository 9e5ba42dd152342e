#include "ConfigOptionAdapter.h"

namespace tavrix {

StoreFields ConfigOptionAdapter::fields(const ConfigOption &o) const
{
    return {
        {0, StoreValue::integer(o.id)},
        {1, StoreValue::text(o.name)},
        {2, StoreValue::text(o.tips)},
    };
}

std::shared_ptr<ConfigOption> ConfigOptionAdapter::build(const RecordFields &f) const
{
    auto o = std::make_shared<ConfigOption>();
    o->id = f.integer(0);
    o->name = f.text(1);
    o->tips = f.text(2);
    return o;
}

} // namespace tavrix
