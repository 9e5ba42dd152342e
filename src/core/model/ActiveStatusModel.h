#pragma once

#include "OrderedJson.h"
#include "core/storage/StoredObject.h"

#include <QString>

#include <optional>

namespace tavrix {

// The single status record, stored in the box "activeStatus" under "1" by
// ActiveStatusModelAdapter (type id 9): the last notice the user read and the update
// version the user chose to skip.
class ActiveStatusModel : public StoredObject {
public:
    static constexpr const char *Key = "1";

    QString id;
    std::optional<QString> noticeRead;
    std::optional<qint64> skipVersion;

    OrderedJson toJson() const;
};

} // namespace tavrix
