#pragma once

#include "NoteModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 9 of NoteModel, all written; fields 6 to 9 may be missing when read.
class NoteModelAdapter final : public RecordAdapter<NoteModel> {
public:
    static constexpr int TypeId = 11;
    NoteModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const NoteModel &note) const override;
    std::shared_ptr<NoteModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
