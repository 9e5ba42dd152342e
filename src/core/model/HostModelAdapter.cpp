#include "HostModelAdapter.h"

#include "ProtectedField.h"

namespace tavrix {

StoreFields HostModelAdapter::fields(const HostModel &h) const
{
    return {
        {0, StoreValue::text(h.id)},
        {1, StoreValue::text(h.ipAddress)},
        {2, StoreValue::integer(h.port)},
        {3, StoreValue::text(h.groupId)},
        {4, StoreValue::text(h.username)},
        {5, protectedText(h, PasswordField, h.password)},
        {6, StoreValue::text(h.name)},
        {7, StoreValue::optionalText(h.remark)},
        {8, StoreValue::optionalDateTime(h.lastConnection)},
        {9, StoreValue::optionalInteger(h.order)},
        {10, StoreValue::integer(h.connectionType)},
        {11, StoreValue::text(h.encoding)},
        {12, StoreValue::integer(h.syncStatus)},
        {13, StoreValue::optionalText(h.certificateId)},
        {14, StoreValue::integer(h.version)},
    };
}

std::shared_ptr<HostModel> HostModelAdapter::build(const RecordFields &f) const
{
    auto h = std::make_shared<HostModel>();
    h->id = f.text(0);
    h->ipAddress = f.text(1);
    h->port = f.integer(2);
    h->groupId = f.text(3);
    h->username = f.text(4);
    h->password = openProtected(*h, PasswordField, f.optionalText(PasswordField));
    h->name = f.text(6);
    h->remark = f.optionalText(7);
    h->lastConnection = f.optionalDateTime(8);
    h->order = f.optionalInteger(9);
    h->connectionType = f.integer(10);
    h->encoding = f.text(11);
    h->syncStatus = f.integer(12);
    h->certificateId = f.optionalText(13);
    h->version = f.integer(14);
    return h;
}

} // namespace tavrix
