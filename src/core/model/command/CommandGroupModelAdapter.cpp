#include "CommandGroupModelAdapter.h"

namespace tavrix {

StoreFields CommandGroupModelAdapter::fields(const CommandGroupModel &g) const
{
    return {
        {0, StoreValue::text(g.id)},
        {1, StoreValue::text(g.name)},
        {5, StoreValue::text(g.createTime)},
        {6, StoreValue::integer(g.version)},
        {7, StoreValue::integer(g.syncStatus)},
    };
}

std::shared_ptr<CommandGroupModel> CommandGroupModelAdapter::build(const RecordFields &f) const
{
    auto g = std::make_shared<CommandGroupModel>();
    g->id = f.text(0);
    g->name = f.text(1);
    g->createTime = f.text(5);
    g->version = f.integer(6);
    g->syncStatus = f.integer(7);
    return g;
}

} // namespace tavrix
