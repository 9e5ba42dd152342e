#include "platform/process/ExternalPrograms.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStringDecoder>

#include <memory>

Q_LOGGING_CATEGORY(lcProcess, "tavrix.process")

namespace tavrix {

Result<void> openWithDefaultProgram(const QString &path)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return makeError(Error::Kind::FileSystem, QStringLiteral("无法打开文件: ") + path);
    return {};
}

void startExternalApp(const QString &path)
{
    // The process owns itself: it lives until the program ends, or until it fails to
    // start, and is not tied to any window so that an installer outlives the page that
    // started it.
    auto *process = new QProcess;
    // The file at that path and no other: a bare name is not looked up on PATH.
    process->setProgram(QFileInfo(path).absoluteFilePath());
    process->setArguments({});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);

    // Output arrives in pieces that may cut a UTF-8 sequence; the decoder joins them.
    auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, decoder] {
        const QString text = (*decoder)(process->readAllStandardOutput());
        if (!text.isEmpty())
            qCInfo(lcProcess).noquote() << text;
    });
    QObject::connect(process, &QProcess::started, process,
                     [] { qCInfo(lcProcess) << "External app started"; });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError error) {
                         qCWarning(lcProcess).noquote() << "Error: " + process->errorString();
                         if (error == QProcess::FailedToStart)
                             process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
}

bool isOpenableUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

UrlOpener systemUrlOpener()
{
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

Result<void> openUrl(const QString &text, const UrlOpener &opener)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!isOpenableUrl(url) || !opener(url))
        return makeError(Error::Kind::Usage, QStringLiteral("无法打开 URL: ") + text);
    return {};
}

} // namespace tavrix
