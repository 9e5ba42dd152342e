#include "TestSupport.h"

#include <QCryptographicHash>
#include <QFile>

namespace tavrix::test {

QString sourcePath(const QString &relative)
{
    return QStringLiteral(TAVRIX_TESTS_DIR "/") + relative;
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

} // namespace tavrix::test
