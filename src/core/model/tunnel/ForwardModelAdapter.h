#pragma once

#include "ForwardModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 8 of ForwardModel; the ports are texts.
class ForwardModelAdapter final : public RecordAdapter<ForwardModel> {
public:
    static constexpr int TypeId = 13;
    ForwardModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const ForwardModel &forward) const override;
    std::shared_ptr<ForwardModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
