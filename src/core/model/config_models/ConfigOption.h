#pragma once

#include "core/model/OrderedJson.h"
#include "core/storage/StoredObject.h"

#include <QString>

namespace tavrix {

// One choice of an "option" setting; its id is the setting's value when chosen. Stored
// only inside ConfigItem.options (ConfigOptionAdapter, type id 7), never under a key.
class ConfigOption : public StoredObject {
public:
    qint64 id = 0;
    QString name;
    QString tips;

    OrderedJson toJson() const;

    friend bool operator==(const ConfigOption &a, const ConfigOption &b)
    {
        return a.id == b.id && a.name == b.name && a.tips == b.tips;
    }
};

} // namespace tavrix
