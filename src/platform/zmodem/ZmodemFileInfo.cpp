#include "platform/zmodem/ZmodemFileInfo.h"

#include <QList>

namespace tavrix::zmodem {

namespace {

std::optional<qint64> number(const QList<QByteArrayView> &fields, int index, int base)
{
    if (index >= fields.size())
        return std::nullopt;
    bool ok = false;
    const qint64 value = fields[index].toLongLong(&ok, base);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

FileInfo FileInfo::parse(QByteArrayView subpacket)
{
    FileInfo info;
    const qsizetype nul = subpacket.indexOf('\0');
    const QByteArrayView name = nul < 0 ? subpacket : subpacket.first(nul);
    info.pathname = QString::fromUtf8(name);
    if (nul < 0)
        return info;

    QByteArrayView rest = subpacket.sliced(nul + 1);
    const qsizetype end = rest.indexOf('\0');
    if (end >= 0)
        rest = rest.first(end);
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == ' ') {
            if (i > start)
                fields.append(rest.sliced(start, i - start));
            start = i + 1;
        }
    }
    info.length = number(fields, 0, 10);
    info.modificationTime = number(fields, 1, 8);
    if (fields.size() > 2 && number(fields, 2, 8))
        info.mode = QString::fromLatin1(fields[2]);
    info.filesRemaining = number(fields, 4, 10);
    info.bytesRemaining = number(fields, 5, 10);
    return info;
}

QByteArray FileInfo::serialize() const
{
    QByteArray out = pathname.toUtf8();
    out.append('\0');
    // Without a length there is nothing to say: the fields after it would need one.
    if (!length) {
        out.append('\0');
        return out;
    }
    // The fields are positional: a missing one in the middle is written as 0.
    out.append(QByteArray::number(*length));
    out.append(' ');
    out.append(QByteArray::number(modificationTime.value_or(0), 8));
    out.append(' ');
    out.append(mode.isEmpty() ? QByteArray("0") : mode.toLatin1());
    out.append(" 0 ");
    out.append(QByteArray::number(filesRemaining.value_or(0)));
    out.append(' ');
    out.append(QByteArray::number(bytesRemaining.value_or(0)));
    out.append('\0');
    return out;
}

} // namespace tavrix::zmodem
