#include "HighlightModelAdapter.h"

namespace tavrix {

StoreFields HighlightModelAdapter::fields(const HighlightModel &h) const
{
    return {
        {0, StoreValue::text(h.id)},
        {1, StoreValue::text(h.name)},
        {2, StoreValue::text(h.regex)},
        {3, StoreValue::text(h.color)},
        {4, StoreValue::dateTime(h.createdAt)},
    };
}

std::shared_ptr<HighlightModel> HighlightModelAdapter::build(const RecordFields &f) const
{
    auto h = std::make_shared<HighlightModel>();
    h->id = f.text(0);
    h->name = f.text(1);
    h->regex = f.text(2);
    h->color = f.text(3);
    h->createdAt = f.dateTime(4);
    return h;
}

} // namespace tavrix
