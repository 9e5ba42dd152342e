#include "ConfigOption.h"

namespace tavrix {

OrderedJson ConfigOption::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"name", name},
        {"tips", tips},
    });
}

} // namespace tavrix
