#pragma once

#include "ActiveStatusModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 2 of ActiveStatusModel.
class ActiveStatusModelAdapter final : public RecordAdapter<ActiveStatusModel> {
public:
    static constexpr int TypeId = 9;
    ActiveStatusModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const ActiveStatusModel &status) const override;
    std::shared_ptr<ActiveStatusModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
