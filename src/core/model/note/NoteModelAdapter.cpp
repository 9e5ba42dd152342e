#include "NoteModelAdapter.h"

namespace tavrix {

StoreFields NoteModelAdapter::fields(const NoteModel &n) const
{
    return {
        {0, StoreValue::text(n.id)},
        {1, StoreValue::text(n.title)},
        {2, StoreValue::text(n.content)},
        {3, StoreValue::dateTime(n.createdAt)},
        {4, StoreValue::dateTime(n.updatedAt)},
        {5, StoreValue::text(n.groupId)},
        {6, StoreValue::text(n.plainText)},
        {7, StoreValue::integer(n.syncStatus)},
        {8, StoreValue::integer(n.version)},
        {9, StoreValue::integer(n.type)},
    };
}

std::shared_ptr<NoteModel> NoteModelAdapter::build(const RecordFields &f) const
{
    auto n = std::make_shared<NoteModel>();
    n->id = f.text(0);
    n->title = f.text(1);
    n->content = f.text(2);
    n->createdAt = f.dateTime(3);
    n->updatedAt = f.dateTime(4);
    // A note without a group would otherwise keep the whole box from opening; it reads
    // as one outside any group, as its JSON form does.
    n->groupId = f.optionalText(5).value_or(QString());
    n->plainText = f.optionalText(6).value_or(QString());
    n->syncStatus = f.optionalInteger(7).value_or(0);
    n->version = f.optionalInteger(8).value_or(0);
    n->type = f.optionalInteger(9).value_or(NoteModel::RichText);
    return n;
}

} // namespace tavrix
