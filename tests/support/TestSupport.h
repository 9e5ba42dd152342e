#pragma once

#include <QString>

namespace tavrix::test {

// Absolute path of a file under tests/ in the source tree (fixtures, peer configs).
QString sourcePath(const QString &relative);

} // namespace tavrix::test
