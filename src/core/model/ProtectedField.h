#pragma once

#include "core/storage/StoreValue.h"

#include <QString>

#include <optional>

namespace tavrix {

class StoredObject;

// The adapters' side of secrets at rest: a secret field is written sealed under the master
// key and opened when read. A clear value written by an earlier version is read as it is
// and sealed at its next write.
//
// A stored value that cannot be opened in this run (sealed under another key, or no key
// at all because the keychain did not answer) reads as empty, and the record keeps the
// stored text (StoredObject::keepText): writing the record back writes that text again,
// byte for byte, until a new value is entered. One console warning, never the value. A
// new value that cannot be sealed fails the write (StoreEncodeError); it is never
// stored in the clear instead.
StoreValue protectedText(const StoredObject &record, int field, const QString &plain);
StoreValue protectedText(const StoredObject &record, int field, const std::optional<QString> &plain);

QString openProtected(StoredObject &record, int field, const QString &stored);
std::optional<QString> openProtected(StoredObject &record, int field, const std::optional<QString> &stored);

// True when the record's secret field could not be opened: a form shows it as not
// available rather than empty.
bool secretUnavailable(const StoredObject &record, int field);

} // namespace tavrix
