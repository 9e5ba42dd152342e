#pragma once

#include <QFile>
#include <QString>

namespace tavrix::test {

// A file name of exactly that many bytes as the file system counts them (UTF-8): Chinese
// characters of three bytes each, or ASCII letters, then "a"s to make up the count, then
// the extension. Names of the same count and kind are the same.
inline QString nameOfBytes(int bytes, bool chinese, const QString &extension = QStringLiteral(".txt"))
{
    static const QString characters = QStringLiteral("服务器配置文件的名称测试长度中文字符");
    const int body = bytes - int(QFile::encodeName(extension).size());
    QString name;
    if (chinese) {
        for (int i = 0; i < body / 3; ++i)
            name += characters.at(i % characters.size());
        name += QString(body % 3, u'a');
    } else {
        for (int i = 0; i < body; ++i)
            name += QChar(u'a' + i % 26);
    }
    return name + extension;
}

inline qsizetype bytesOfName(const QString &name)
{
    return QFile::encodeName(name).size();
}

} // namespace tavrix::test
