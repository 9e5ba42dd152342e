#pragma once

#include <QString>

#include <optional>

namespace tavrix::zmodem {

// Where a file the remote offers may be written inside the folder the user chose: the
// folder joined with the last segment of the remote name ("/" and "\" both separate
// segments), each control character of it (C0, DEL, C1) turned into "_". Nothing when
// that segment is empty, "." or "..", longer than a local file name may be (LocalNames),
// or when the joined path would not lie directly inside the folder: such a file is skipped.
std::optional<QString> targetPathFor(const QString &folder, const QString &remoteName);

// Whether the file name that remote name gives is longer than a local file name may be.
bool nameTooLong(const QString &remoteName);

// A name from the remote as it may be shown in the terminal, a dialog or a log: every
// control character written as "\xHH", so none of them acts.
QString shownName(const QString &remoteName);

} // namespace tavrix::zmodem
