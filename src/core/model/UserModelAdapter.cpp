#include "UserModelAdapter.h"

#include "ProtectedField.h"

namespace tavrix {

StoreFields UserModelAdapter::fields(const UserModel &u) const
{
    return {
        {1, StoreValue::optionalText(u.id)},
        {2, StoreValue::optionalText(u.name)},
        {3, protectedText(u, 3, u.pwd)},
        {4, StoreValue::optionalText(u.email)},
        {5, StoreValue::optionalText(u.createAt)},
        {6, StoreValue::optionalText(u.regIp)},
        {7, StoreValue::optionalText(u.source)},
        {8, StoreValue::optionalText(u.personId)},
        {9, StoreValue::optionalText(u.shareToken)},
        {10, protectedText(u, 10, u.token)},
        {11, StoreValue::integer(u.status)},
    };
}

std::shared_ptr<UserModel> UserModelAdapter::build(const RecordFields &f) const
{
    auto u = std::make_shared<UserModel>();
    u->id = f.optionalText(1);
    u->name = f.optionalText(2);
    u->pwd = openProtected(*u, 3, f.optionalText(3));
    u->email = f.optionalText(4);
    u->createAt = f.optionalText(5);
    u->regIp = f.optionalText(6);
    u->source = f.optionalText(7);
    u->personId = f.optionalText(8);
    u->shareToken = f.optionalText(9);
    u->token = openProtected(*u, 10, f.optionalText(10));
    u->status = f.integer(11);
    return u;
}

} // namespace tavrix
