#include "core/common/util/FileUtil.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace tavrix {

namespace {

// Characters no Windows file name may hold; runs become one "_".
QString replaceForbidden(const QString &segment)
{
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\x{0000}-\\x{001F}]+"));
    QString result = segment;
    result.replace(forbidden, QStringLiteral("_"));
    return result;
}

QString joinPath(const QString &folder, const QString &segment)
{
    if (folder.isEmpty())
        return segment;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + segment;
    return folder + QLatin1Char('/') + segment;
}

#ifdef Q_OS_WIN
bool isWindowsDeviceName(const QString &name)
{
    static const QRegularExpression device(
        QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}
#endif

// The copy itself, on a pool thread. QSaveFile writes beside the target and renames over
// it at the end, so a failed copy leaves an existing target as it was.
void copyNow(const QString &source, const QString &target)
{
    if (!QFile::exists(source)) {
        qInfo().noquote() << QStringLiteral("源文件不存在: ") + source;
        return;
    }
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("复制文件时发生错误: ") + in.errorString();
        return;
    }
    if (!out.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << QStringLiteral("复制文件时发生错误: ") + out.errorString();
        return;
    }
    constexpr qint64 ChunkSize = 256 * 1024;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(ChunkSize);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            qWarning().noquote() << QStringLiteral("复制文件时发生错误: ") + in.errorString();
            return;
        }
        if (out.write(chunk) != chunk.size())
            break; // the commit below reports it
    }
    if (!out.commit()) {
        qWarning().noquote() << QStringLiteral("复制文件时发生错误: ") + out.errorString();
        return;
    }
    qInfo().noquote() << QStringLiteral("文件已成功复制到: ") + target;
}

} // namespace

QString sanitizeWindowsFileName(const QString &path)
{
    QString normalised = path;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool endsWithSeparator = normalised.endsWith(QLatin1Char('/'));
    normalised = QDir::cleanPath(normalised);

    const qsizetype cut = normalised.lastIndexOf(QLatin1Char('/'));
    QString folder = cut < 0 ? QString() : normalised.left(cut == 0 ? 1 : cut);
    QString segment = normalised.mid(cut + 1);
    if (folder == QLatin1String("."))
        folder.clear();
    if (!endsWithSeparator)
        segment = replaceForbidden(segment);
    return QDir::toNativeSeparators(joinPath(folder, segment));
}

std::optional<QString> safeFileName(const QString &name)
{
    QString segment = replaceForbidden(name);
#ifdef Q_OS_WIN
    // Windows drops trailing dots and spaces, which would turn ".. " into "..".
    while (segment.endsWith(QLatin1Char('.')) || segment.endsWith(QLatin1Char(' ')))
        segment.chop(1);
    if (isWindowsDeviceName(segment))
        segment += QLatin1Char('_');
#endif
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
        return std::nullopt;
    return segment;
}

std::optional<QString> safeChildPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return std::nullopt;
    const std::optional<QString> segment = safeFileName(name);
    if (!segment)
        return std::nullopt;
    const QString base = QDir::cleanPath(folder);
    const QString joined = QDir::cleanPath(joinPath(base, *segment));
    // Holds by construction; kept as the rule's last word.
    if (QFileInfo(joined).path() != base)
        return std::nullopt;
    return joined;
}

QCoro::Task<> copyFile(QString source, QString target)
{
    co_await QtConcurrent::run(copyNow, std::move(source), std::move(target));
}

QCoro::Task<Result<void>> ensureDirectoryExists(QString path)
{
    if (QFileInfo(path).isDir()) {
        qInfo().noquote() << QStringLiteral("Directory already exists: ") + path;
        co_return Result<void>{};
    }
    if (!QDir().mkpath(path))
        co_return makeError(Error::Kind::FileSystem, QStringLiteral("无法创建目录: ") + path);
    qInfo().noquote() << QStringLiteral("Directory created at: ") + path;
    co_return Result<void>{};
}

} // namespace tavrix
