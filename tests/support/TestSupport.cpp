#include "TestSupport.h"

namespace tavrix::test {

QString sourcePath(const QString &relative)
{
    return QStringLiteral(TAVRIX_TESTS_DIR "/") + relative;
}

} // namespace tavrix::test
