#include "platform/zmodem/ZmodemFileName.h"

#include <QDir>
#include <QFileInfo>

namespace tavrix::zmodem {

std::optional<QString> targetPathFor(const QString &folder, const QString &remoteName)
{
    const qsizetype cut = std::max(remoteName.lastIndexOf(u'/'), remoteName.lastIndexOf(u'\\'));
    const QString name = remoteName.mid(cut + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;

    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString joined = QDir::cleanPath(base + u'/' + name);
    if (QFileInfo(joined).path() != base)
        return std::nullopt;
    return joined;
}

} // namespace tavrix::zmodem
