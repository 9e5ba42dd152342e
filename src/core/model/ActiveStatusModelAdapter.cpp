#include "ActiveStatusModelAdapter.h"

namespace tavrix {

StoreFields ActiveStatusModelAdapter::fields(const ActiveStatusModel &s) const
{
    return {
        {0, StoreValue::text(s.id)},
        {1, StoreValue::optionalText(s.noticeRead)},
        {2, StoreValue::optionalInteger(s.skipVersion)},
    };
}

std::shared_ptr<ActiveStatusModel> ActiveStatusModelAdapter::build(const RecordFields &f) const
{
    auto s = std::make_shared<ActiveStatusModel>();
    s->id = f.text(0);
    s->noticeRead = f.optionalText(1);
    s->skipVersion = f.optionalInteger(2);
    return s;
}

} // namespace tavrix
