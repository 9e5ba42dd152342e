#pragma once

#include "NoteGroupModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 5 of NoteGroupModel, all written; fields 4 and 5 may be missing when read.
class NoteGroupModelAdapter final : public RecordAdapter<NoteGroupModel> {
public:
    static constexpr int TypeId = 12;
    NoteGroupModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const NoteGroupModel &group) const override;
    std::shared_ptr<NoteGroupModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
