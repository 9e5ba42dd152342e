#include "ActiveStatusModel.h"

namespace tavrix {

OrderedJson ActiveStatusModel::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"noticeRead", noticeRead},
        {"skipVersion", skipVersion},
    });
}

} // namespace tavrix
