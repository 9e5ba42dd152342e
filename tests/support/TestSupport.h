#pragma once

#include <QByteArray>
#include <QString>

namespace tavrix::test {

// Absolute path of a file under tests/ in the source tree (fixtures, peer configs).
QString sourcePath(const QString &relative);

// SHA-256 of a file's bytes, empty when it cannot be read: transfers compare both ends.
QByteArray fileSha256(const QString &path);

} // namespace tavrix::test
