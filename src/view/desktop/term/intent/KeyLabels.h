#pragma once

#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

namespace tavrix {

// The labels keys are stored under in the key bindings: a key that types a character is
// that character upper-cased ("C", "=", "-"); any other key goes by its name ("F1", "Tab",
// "Enter", "Arrow Up", "Escape", "Control Left"). Stored settings hold these texts, so a
// label once written must keep finding the same key.
namespace KeyLabels {

// The label of a pressed key; empty for a key that has none (dead keys, unknown keys).
// Left and right modifier keys are told apart by the native key where the platform gives
// one; without it the left key is assumed.
QString labelOf(const QKeyEvent &event);
QString labelOf(int key, quint32 nativeVirtualKey = 0);

// The key whose label, upper-cased, equals the given one upper-cased, so "TAB" and "Tab"
// both find the Tab key. None for an empty or unknown label.
std::optional<Qt::Key> keyFor(const QString &label);

// Upper case as the labels compare: code point by code point, so every character keeps
// a one-character label.
QString upper(const QString &text);

} // namespace KeyLabels
} // namespace tavrix
