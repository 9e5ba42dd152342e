#include "GroupModelAdapter.h"

namespace tavrix {

StoreFields GroupModelAdapter::fields(const GroupModel &g) const
{
    return {
        {0, StoreValue::text(g.id)},
        {1, StoreValue::text(g.name)},
        {2, StoreValue::text(g.color)},
        {3, StoreValue::integer(g.syncStatus)},
        {4, StoreValue::integer(g.version)},
        {5, StoreValue::optionalInteger(g.hostNum)},
    };
}

std::shared_ptr<GroupModel> GroupModelAdapter::build(const RecordFields &f) const
{
    auto g = std::make_shared<GroupModel>();
    g->id = f.text(0);
    g->name = f.text(1);
    g->color = f.text(2);
    g->syncStatus = f.integer(3);
    g->version = f.integer(4);
    g->hostNum = f.optionalInteger(5);
    return g;
}

} // namespace tavrix
