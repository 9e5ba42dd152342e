#include "HighlightModel.h"

#include "DateTimeText.h"

namespace tavrix {

OrderedJson HighlightModel::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"name", name},
        {"regex", regex},
        {"color", color},
        {"createdAt", dateTimeToText(createdAt)},
    });
}

} // namespace tavrix
