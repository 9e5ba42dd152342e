#include "CommandModelAdapter.h"

namespace tavrix {

StoreFields CommandModelAdapter::fields(const CommandModel &c) const
{
    StoreValue params;
    if (c.codeParams) {
        StoreList list;
        list.reserve(size_t(c.codeParams->size()));
        for (const CommandParameter &p : *c.codeParams)
            list.push_back(p.toStore());
        params = StoreValue::list(std::move(list));
    }
    return {
        {0, StoreValue::text(c.id)},
        {1, StoreValue::text(c.name)},
        {2, StoreValue::text(c.code)},
        {3, params},
        {4, StoreValue::text(c.groupId)},
        {5, StoreValue::text(c.createTime)},
        {6, StoreValue::integer(c.version)},
        {7, StoreValue::integer(c.syncStatus)},
        {8, StoreValue::integer(c.share)},
    };
}

std::shared_ptr<CommandModel> CommandModelAdapter::build(const RecordFields &f) const
{
    auto c = std::make_shared<CommandModel>();
    c->id = f.text(0);
    c->name = f.text(1);
    c->code = f.text(2);
    if (const auto list = f.optionalList(3)) {
        QList<CommandParameter> params;
        params.reserve(qsizetype(list->size()));
        for (const StoreValue &item : *list)
            params.append(CommandParameter::fromStore(item));
        c->codeParams = std::move(params);
    }
    // A snippet without a folder belongs to the root, where the snippets panel lists it.
    c->groupId = f.optionalText(4).value_or(QString::fromLatin1(CommandModel::RootGroupId));
    c->createTime = f.text(5);
    c->version = f.integer(6);
    c->syncStatus = f.integer(7);
    c->share = f.integer(8);
    return c;
}

} // namespace tavrix
