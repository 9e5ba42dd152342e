#pragma once

#include "core/model/OrderedJson.h"
#include "core/storage/StoreValue.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace tavrix {

// One parameter of a command snippet: a placeholder "{[$name]}" in the command text. In
// the box and in JSON it is a map with "index" ({"start", "end"}), "content" and
// "paramName", in that order. Members missing from a stored or received map take their
// empty defaults; members of another kind make the read fail.
struct CommandParameter {
    // Where the whole placeholder stands in the code, in UTF-16 code units; end excluded.
    qint64 start = 0;
    qint64 end = 0;
    // The whole placeholder, braces included.
    QString content;
    // The name between "{[$" and "]}".
    QString paramName;

    // The placeholders of the code, left to right, one entry per occurrence.
    static QList<CommandParameter> parse(const QString &code);

    StoreValue toStore() const;
    // Throws StoreDecodeError for a value that is not such a map.
    static CommandParameter fromStore(const StoreValue &value);

    OrderedJson toJson() const;
    // Throws JsonReadError for members of another kind.
    static CommandParameter fromJson(const QJsonObject &json);

    friend bool operator==(const CommandParameter &, const CommandParameter &) = default;
};

} // namespace tavrix
