#pragma once

#include "core/storage/StoreValue.h"

#include <QString>

#include <optional>

namespace tavrix {

// The adapters' side of secrets at rest: a secret field is written sealed under the master
// key and opened when read. A clear value written by an earlier version is read as it is
// and sealed at its next write. A sealed value that does not open (another master key)
// reads as empty, with one console warning that never shows the value. Without a ready
// master key nothing is guessed: the write fails (StoreEncodeError), and so does the read
// of a sealed value (StoreDecodeError), so the box does not open instead of losing it.
StoreValue protectedText(const QString &plain);
StoreValue protectedText(const std::optional<QString> &plain);

QString openProtected(const QString &stored);
std::optional<QString> openProtected(const std::optional<QString> &stored);

} // namespace tavrix
