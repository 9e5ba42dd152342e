#include "PingProgram.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace tavrix::ping {

namespace {

// ping waits 2 s for the reply; a name lookup may add to that. Past this the program is
// stuck and is killed.
constexpr int FinishTimeoutMs = 15000;
constexpr int StartTimeoutMs = 5000;

} // namespace

QStringList pingArguments(const QString &address)
{
    // IPv4 only, with the largest TTL so a far host is not lost to a short hop limit.
    return {QStringLiteral("-4"), QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"),
            QStringLiteral("-W"), QStringLiteral("2"), QStringLiteral("-t"), QStringLiteral("255"),
            QStringLiteral("--"), address};
}

std::optional<int> parseReplyMs(const QByteArray &output)
{
    // Only the whole-millisecond digits are read, so the rounding toward zero is exact. A reply
    // faster than a millisecond still counts as 1 ms: 0 is what the screens show as no reply.
    static const QRegularExpression reply(QStringLiteral("time([=<])\\s*(\\d+)(?:[.,]\\d+)?\\s*ms"));
    const QRegularExpressionMatch match = reply.match(QString::fromLocal8Bit(output));
    if (!match.hasMatch())
        return std::nullopt;
    if (match.captured(1) == QLatin1String("<"))
        return 1;
    bool ok = false;
    const int ms = match.captured(2).toInt(&ok);
    return ok ? std::optional<int>(std::max(ms, 1)) : std::nullopt;
}

QCoro::Task<Result<int>> pingOnce(QString address, QString program)
{
    // A missing program would otherwise only be noticed when the start times out.
    const QString executable = program.contains(QLatin1Char('/')) ? (QFileInfo(program).isExecutable() ? program : QString())
                                                                  : QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        co_return makeError(Error::Kind::Usage, QStringLiteral("The ping program \"%1\" is not found").arg(program));

    auto process = std::make_unique<QProcess>();
    // Numbers in ping's output follow the locale; the parser reads the C form.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process->setProcessEnvironment(env);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);

    const bool started = co_await qCoro(*process).start(executable, pingArguments(address), QIODevice::ReadOnly,
                                                        std::chrono::milliseconds(StartTimeoutMs));
    if (!started)
        co_return makeError(Error::Kind::Usage,
                            QStringLiteral("The ping program cannot run: %1").arg(process->errorString()));
    const bool finished = co_await qCoro(*process).waitForFinished(FinishTimeoutMs);
    if (!finished) {
        process->kill();
        process->waitForFinished(1000);
        co_return makeError(Error::Kind::Network, QStringLiteral("The ping of %1 did not end in time").arg(address));
    }
    if (process->exitStatus() != QProcess::NormalExit)
        co_return makeError(Error::Kind::Usage, QStringLiteral("The ping program crashed"));
    const std::optional<int> ms = parseReplyMs(process->readAll());
    co_return ms.value_or(NoReply);
}

} // namespace tavrix::ping
