#include "platform/zmodem/ZmodemFileName.h"

#include "platform/common/LocalNames.h"

#include <QDir>
#include <QFileInfo>

namespace tavrix::zmodem {

namespace zmodem_file_name {

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// The last segment of the remote name with its controls replaced; nothing when it is no name.
std::optional<QString> localName(const QString &remoteName)
{
    const qsizetype cut = std::max(remoteName.lastIndexOf(u'/'), remoteName.lastIndexOf(u'\\'));
    QString name = remoteName.mid(cut + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    for (QChar &c : name) {
        if (isControl(c.unicode()))
            c = u'_';
    }
    return name;
}

} // namespace zmodem_file_name

bool nameTooLong(const QString &remoteName)
{
    const std::optional<QString> name = zmodem_file_name::localName(remoteName);
    return name && !LocalNames::fits(*name);
}

std::optional<QString> targetPathFor(const QString &folder, const QString &remoteName)
{
    const std::optional<QString> name = zmodem_file_name::localName(remoteName);
    if (!name || !LocalNames::fits(*name))
        return std::nullopt;

    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString joined = QDir::cleanPath(base + u'/' + *name);
    if (QFileInfo(joined).path() != base)
        return std::nullopt;
    return joined;
}

QString shownName(const QString &remoteName)
{
    QString shown;
    shown.reserve(remoteName.size());
    for (const QChar c : remoteName) {
        if (zmodem_file_name::isControl(c.unicode()))
            shown += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        else
            shown += c;
    }
    return shown;
}

} // namespace tavrix::zmodem
