#pragma once

#include "CommandModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 8 of CommandModel; the parameters as a list of maps.
class CommandModelAdapter final : public RecordAdapter<CommandModel> {
public:
    static constexpr int TypeId = 4;
    CommandModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const CommandModel &command) const override;
    std::shared_ptr<CommandModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
