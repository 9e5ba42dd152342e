#pragma once

#include "HighlightModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 4 of HighlightModel.
class HighlightModelAdapter final : public RecordAdapter<HighlightModel> {
public:
    static constexpr int TypeId = 10;
    HighlightModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const HighlightModel &rule) const override;
    std::shared_ptr<HighlightModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
