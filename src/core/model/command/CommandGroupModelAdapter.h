#pragma once

#include "CommandGroupModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0, 1, 5, 6 and 7 of CommandGroupModel; numbers 2 to 4 are not used.
class CommandGroupModelAdapter final : public RecordAdapter<CommandGroupModel> {
public:
    static constexpr int TypeId = 8;
    CommandGroupModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const CommandGroupModel &group) const override;
    std::shared_ptr<CommandGroupModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
