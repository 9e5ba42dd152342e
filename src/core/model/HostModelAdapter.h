#pragma once

#include "HostModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 14 of HostModel; field 5, the password, sealed at rest.
class HostModelAdapter final : public RecordAdapter<HostModel> {
public:
    static constexpr int TypeId = 0;
    static constexpr int PasswordField = 5;
    HostModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const HostModel &host) const override;
    std::shared_ptr<HostModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
