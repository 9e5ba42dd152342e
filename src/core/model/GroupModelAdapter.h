#pragma once

#include "GroupModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 5 of GroupModel.
class GroupModelAdapter final : public RecordAdapter<GroupModel> {
public:
    static constexpr int TypeId = 1;
    GroupModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const GroupModel &group) const override;
    std::shared_ptr<GroupModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
