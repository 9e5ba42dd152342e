#pragma once

#include "core/model/OrderedJson.h"
#include "platform/common/Result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace tavrix {

// One terminal key binding: the action it triggers, its label in the key editor, the
// modifiers that must be held and the key. The bindings are kept as the JSON text of
// their list in the setting "shortcuts" (listToJson / listFromJson).
struct ShortcutModel {
    QString name;
    QString description;
    bool isCtrlEnabled = false;
    bool isShiftEnabled = false;
    bool isAltEnabled = false;
    // The key's label, such as "C" or "F1"; empty for no key.
    QString targetKey;

    OrderedJson toJson() const;
    static Result<ShortcutModel> fromJson(const QJsonObject &json);

    // Compact JSON text of the list: no spaces or line breaks, characters outside ASCII
    // written as themselves.
    static QString listToJson(const QList<ShortcutModel> &bindings);
    // The bindings of such text, in array order; fails unless it is a JSON array of
    // binding objects.
    static Result<QList<ShortcutModel>> listFromJson(const QString &text);

    friend bool operator==(const ShortcutModel &, const ShortcutModel &) = default;
};

} // namespace tavrix
