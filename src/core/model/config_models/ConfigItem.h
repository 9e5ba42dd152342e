#pragma once

#include "ConfigOption.h"
#include "core/model/OrderedJson.h"
#include "core/storage/StoredObject.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace tavrix {

// One setting, stored in the box "configs" under its name by ConfigItemAdapter (type id 6).
// Its value has the kind of its type: text for "text", a boolean for "switch", an integer
// for "option" and "number" (a null QVariant when it has none). Only "option" settings
// carry their choices.
class ConfigItem : public StoredObject {
public:
    QString name;
    // The label shown to the user.
    QString tips;
    // "text", "switch", "option" or "number".
    QString type;
    QVariant value;
    std::optional<QList<ConfigOption>> options;
    // The section of the settings page: "杂项", "终端" or "通用".
    QString group;

    OrderedJson toJson() const;
};

} // namespace tavrix
