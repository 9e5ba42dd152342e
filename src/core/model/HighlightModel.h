#pragma once

#include "OrderedJson.h"
#include "core/storage/StoredObject.h"

#include <QDateTime>
#include <QString>

namespace tavrix {

// One keyword highlighting rule of the terminal output: a regular expression and the
// colour its matches get, as hexadecimal text the user typed (an optional "#" and 3, 6
// or 8 digits). Stored in the box "highlights" under its id by HighlightModelAdapter
// (type id 10).
class HighlightModel : public StoredObject {
public:
    QString id;
    QString name;
    QString regex;
    QString color;
    // Kept when the rule is edited.
    QDateTime createdAt;

    OrderedJson toJson() const;
};

} // namespace tavrix
