#pragma once

#include "UserModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 1 to 11 of UserModel (there is no field 0); field 3 (pwd) and field 10 (token)
// sealed at rest.
class UserModelAdapter final : public RecordAdapter<UserModel> {
public:
    static constexpr int TypeId = 3;
    UserModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const UserModel &user) const override;
    std::shared_ptr<UserModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
