#include "NoteGroupModelAdapter.h"

namespace tavrix {

StoreFields NoteGroupModelAdapter::fields(const NoteGroupModel &g) const
{
    return {
        {0, StoreValue::text(g.id)},
        {1, StoreValue::text(g.name)},
        {2, StoreValue::dateTime(g.createdAt)},
        {3, StoreValue::dateTime(g.updatedAt)},
        {4, StoreValue::integer(g.syncStatus)},
        {5, StoreValue::integer(g.version)},
    };
}

std::shared_ptr<NoteGroupModel> NoteGroupModelAdapter::build(const RecordFields &f) const
{
    auto g = std::make_shared<NoteGroupModel>();
    g->id = f.text(0);
    g->name = f.text(1);
    g->createdAt = f.dateTime(2);
    g->updatedAt = f.dateTime(3);
    g->syncStatus = f.optionalInteger(4).value_or(0);
    g->version = f.optionalInteger(5).value_or(0);
    return g;
}

} // namespace tavrix
