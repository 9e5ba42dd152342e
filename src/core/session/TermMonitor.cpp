/*
 * Samples the server of a tab by running one script per kind of figure and storing the parsed
 * output in the tab's observable values. collectAll() and tick() both lead through start(), which
 * drops a request whose predecessor has not begun, to run(), which awaits the command runner and
 * hands the output to publish() or the error to failed(). Network rates and CPU percentages are
 * differences between two samples, so the sample held from the run before matters. Results come
 * back after a suspension, and run() checks that the monitor and the connection are still the same
 * before it stores them.
 */
#include "TermMonitor.h"

#include "MonitoringScripts.h"
#include "TermLog.h"
#include "TermModel.h"
#include "core/common/util/ErrorLog.h"
#include "platform/common/Clock.h"
#include "platform/ssh/SshCommandRunner.h"
#include "platform/ssh/SshConnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

namespace tavrix {

namespace {

constexpr int TickMs = 1000;

const char *collectorName(TermMonitor::Collector which)
{
    switch (which) {
    case TermMonitor::Collector::Network: return "getNetWorkInfo";
    case TermMonitor::Collector::Cpu: return "getCpuInfo";
    case TermMonitor::Collector::Memory: return "getMemoryInfo";
    case TermMonitor::Collector::Disk: return "getDisk";
    case TermMonitor::Collector::TopProcesses: return "getTopCpuUserProcess";
    case TermMonitor::Collector::RunTime: return "getSystemRunTime";
    }
    return "";
}

// Every new sample is announced, also one equal to the value held: the panel redraws on
// each, and the status bar shows it is alive.
template<typename T>
void replaceValue(Observable<T> &observable, T value)
{
    if (observable.value() == value)
        observable.notify();
    else
        observable.set(std::move(value));
}

// The bytes are checked as UTF-8 before parsing, so bad bytes and bad JSON give different errors.
// Empty output fails in the parser, and a valid array fails the last check.
Result<QJsonObject> decodeObject(const QByteArray &output)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(output);
    if (decoder.hasError())
        return makeError(Error::Kind::Decode, QStringLiteral("the output is not UTF-8"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return makeError(Error::Kind::Decode, QStringLiteral("FormatException: ") + error.errorString());
    if (!document.isObject())
        return makeError(Error::Kind::Decode, QStringLiteral("the answer is not a JSON object"));
    return document.object();
}

} // namespace

TermMonitor::TermMonitor(TermModel &model)
    : m_model(model)
{
}

TermMonitor::~TermMonitor() = default;

// A timer from the factory keeps the interval the factory gave it; only the timer made here is set
// to TickMs.
std::unique_ptr<QTimer> TermMonitor::makeTimer() const
{
    std::unique_ptr<QTimer> timer = m_timerFactory ? m_timerFactory() : std::make_unique<QTimer>();
    if (!m_timerFactory)
        timer->setInterval(TickMs);
    return timer;
}

const QString &TermMonitor::script(Collector which)
{
    switch (which) {
    case Collector::Network: return monitoringscripts::network();
    case Collector::Cpu: return monitoringscripts::cpu();
    case Collector::Memory: return monitoringscripts::memory();
    case Collector::Disk: return monitoringscripts::disk();
    case Collector::TopProcesses: return monitoringscripts::topProcesses();
    case Collector::RunTime: break;
    }
    return monitoringscripts::uptime();
}

SshCommandRunner::Lane TermMonitor::lane(Collector which)
{
    Q_UNUSED(which);
    return SshCommandRunner::Lane::InTurn;
}

SshCommandRunner::Scope TermMonitor::scope(Collector which)
{
    Q_UNUSED(which);
    return SshCommandRunner::Scope::Shell;
}

Result<TermMonitor::CpuReading> TermMonitor::readCpu(const QByteArray &output)
{
    // The blank after the optional digits is part of the match: "cpu 1" and "cpu12 1" pass,
    // "cpufreq 1" does not.
    static const QRegularExpression processorLine(QStringLiteral("^cpu[0-9]* "));
    CpuReading reading;
    for (const QByteArray &line : output.split('\n')) {
        const QString text = QString::fromLatin1(line);
        if (!processorLine.match(text).hasMatch())
            continue;
        // Skipping empty parts matters where the name is followed by two blanks: an empty field
        // there would shift every counter by one place.
        const QStringList fields = text.split(u' ', Qt::SkipEmptyParts);
        CpuReading::Line read{fields.first(), {}};
        // Field 0 is the name, so counter k is field k + 1. From "cpu0 10 0 5 85" come 10, 0, 5,
        // 85 and six zeros; fields after the tenth counter are ignored.
        for (qsizetype k = 0; k < qsizetype(read.counters.size()) && k + 1 < fields.size(); ++k)
            read.counters[k] = fields.at(k + 1).toULongLong(); // 0 when it is not a number
        reading.lines.append(std::move(read));
    }
    if (reading.lines.isEmpty())
        return makeError(Error::Kind::Decode, QStringLiteral("FormatException: no processor lines in ") + QString::fromUtf8(output.left(80)));
    return reading;
}

// With deltas of 30 at index 0, 10 at index 2, 50 at index 3 and 10 at index 4, the total is 100
// and the row gets user 30, system 10, idle 50, iowait 10 and an active total of 100 - 50 - 10 =
// 40.
CpuReport TermMonitor::cpuBetween(const CpuReading &before, const CpuReading &after)
{
    // A counter moves by some hundred a second; a change of more than this is no change
    // but a reset, and bounding it keeps 100 x total far from overflowing.
    constexpr quint64 MaxDelta = quint64(1) << 40;
    // The map points into before.lines, which stays unchanged for the whole call. If a name occurs
    // twice, the later line is used.
    QHash<QString, const CpuReading::Line *> earlier;
    for (const CpuReading::Line &line : before.lines)
        earlier.insert(line.name, &line);
    CpuReport report;
    for (const CpuReading::Line &line : after.lines) {
        const CpuReading::Line *first = earlier.value(line.name);
        if (!first)
            continue;
        std::array<qint64, 10> delta{};
        qint64 total = 0;
        for (size_t k = 0; k < delta.size(); ++k) {
            const quint64 from = first->counters[k];
            const quint64 to = line.counters[k];
            // The counters are unsigned, so the order is tested before subtracting; a counter that
            // fell from 500 to 20 would otherwise wrap to a huge delta.
            delta[k] = to >= from && to - from <= MaxDelta ? qint64(to - from) : 0;
            total += delta[k];
        }
        // Two identical readings end here, which also keeps percent() from dividing by zero.
        if (total == 0)
            continue;
        const auto percent = [total](qint64 part) { return int(100 * part / total); };
        CpuData row;
        row.name = line.name;
        // The delta at index 1 has no field of its own, yet it counts in the total and so in the
        // active share. Each share is truncated separately, so the shares of a row may add up to
        // less than 100.
        row.total = percent(total - delta[3] - delta[4]);
        row.user = percent(delta[0]);
        row.system = percent(delta[2]);
        row.idle = percent(delta[3]);
        row.iowait = percent(delta[4]);
        row.irq = percent(delta[5]);
        row.softirq = percent(delta[6]);
        row.steal = percent(delta[7]);
        row.guest = percent(delta[8]);
        row.guestNice = percent(delta[9]);
        report.cpu.append(std::move(row));
    }
    return report;
}

// Nothing is awaited here: each call hands its run over and returns, so the results arrive later.
void TermMonitor::collectAll()
{
    getNetWorkInfo();
    getCpuInfo();
    getMemoryInfo();
    getDisk();
    getTopCpuUserProcess();
    getSystemRunTime();
}

bool TermMonitor::tick()
{
    const std::shared_ptr<SshConnection> &client = m_model.sshClient();
    if (!client || !client->isConnected() || m_model.isClosed())
        return false;
    // Counting from 0, tick 0 starts all five collectors below, 1 none, 2 network, 3 CPU, memory
    // and disk, 4 network and top processes; the pattern repeats every 12 ticks. Uptime is read by
    // collectAll() alone.
    const qint64 tick = m_model.tick;
    if (tick % 2 == 0)
        getNetWorkInfo();
    if (tick % 3 == 0) {
        getCpuInfo();
        getMemoryInfo();
        getDisk();
    }
    if (tick % 4 == 0)
        getTopCpuUserProcess();
    ++m_model.tick;
    return true;
}

int TermMonitor::waitingRuns() const
{
    int waiting = 0;
    // A slot is null when no run is tracked and true once its run has begun; only a flag that
    // exists and is still false counts.
    for (const auto &started : m_waiting)
        waiting += started && !*started;
    return waiting;
}

// Remainders are dropped: 3599 seconds is under an hour, 88200 is one day without hours, and 90000
// is one day and one hour.
QString TermMonitor::runTimeText(qint64 seconds)
{
    const qint64 days = seconds / 86400;
    const qint64 hours = (seconds % 86400) / 3600;
    if (days == 0 && hours == 0)
        return QStringLiteral("不满一个小时");
    if (days == 0)
        return QString::number(hours) + QStringLiteral(" 小时");
    if (hours == 0)
        return QString::number(days) + QStringLiteral(" 天");
    return QString::number(days) + QStringLiteral(" 天 ") + QString::number(hours) + QStringLiteral(" 小时");
}

void TermMonitor::mergeCpu(CpuReport &held, const CpuReport &sample)
{
    while (held.cpu.size() < sample.cpu.size())
        held.cpu.append(CpuData{});
    for (qsizetype i = 0; i < sample.cpu.size(); ++i) {
        CpuData &row = held.cpu[i];
        // The history is taken out before the row is overwritten and put back afterwards, since
        // the sample's own row would replace it. Rows past the end of a shorter sample keep their
        // earlier figures.
        QList<int> history = std::move(row.history);
        row = sample.cpu.at(i);
        row.history = std::move(history);
        row.addHistory(row.total);
    }
}

void TermMonitor::start(Collector which)
{
    if (!m_model.sshClient())
        return;
    const std::shared_ptr<bool> &waiting = m_waiting[int(which)];
    // Only a run that has not begun blocks a new one; once its flag is true, another may be queued
    // behind it.
    if (waiting && !*waiting) {
        // Queuing it again would only grow the queue while the server is at its limit of
        // sessions; the run that waits reads the newest figures once it gets its channel.
        Q_EMIT runSkipped(which);
        return;
    }
    // The returned task is dropped and the coroutine carries on by itself, so run() has to report
    // its own outcome.
    run(which);
}

QCoro::Task<void> TermMonitor::run(Collector which)
{
    // This copy keeps the connection alive across the suspension even if the tab lets go of it,
    // and serves afterwards to tell whether the tab still uses the same one.
    const std::shared_ptr<SshConnection> client = m_model.sshClient();
    const QPointer<TermMonitor> self(this);
    // The flag is shared by this coroutine, the callback and the slot in m_waiting, so the
    // callback can set it without touching the monitor.
    auto started = std::make_shared<bool>(false);
    m_waiting[int(which)] = started;
    Q_EMIT runQueued(which);

    std::function<void()> onStarted = [started] { *started = true; };
    QCoro::Task<Result<SshExecResult>> running = runnerFor(*client).run(script(which), lane(which), std::move(onStarted), scope(which));
    const Result<SshExecResult> result = co_await std::move(running);
    *started = true;
    if (!self)
        co_return;
    // Since this run had begun, a later one may have put its own flag into the slot; clearing
    // without the comparison would make that waiting run look finished.
    if (m_waiting[int(which)] == started)
        m_waiting[int(which)].reset();
    // A run of a connection the tab has since closed or replaced has nothing to tell: its
    // channel was cut short, and its figures would belong to the connection before.
    if (client != m_model.sshClient() || m_model.isClosed())
        co_return;

    const Result<void> published = result ? publish(which, result->output) : Result<void>(result.error());
    // Forgetting the last failure lets the same text reach the error log again if it returns after
    // a success.
    if (published)
        m_lastLogged[int(which)].clear();
    else
        failed(which, published.error().message);
    Q_EMIT runEnded(which, published.ok());
}

SshCommandRunner &TermMonitor::runnerFor(SshConnection &connection)
{
    // A new connection (a reconnection) gets a runner of its own; what still waited on
    // the one before fails with it, and its figures would be dropped anyway.
    if (!m_runner || m_runner->connection() != &connection) {
        m_runner = std::make_unique<SshCommandRunner>(connection);
        // Without this the first reading on the new connection would be compared with one from the
        // connection before; now it only sets a starting point.
        m_cpuReading.reset();
    }
    return *m_runner;
}

// Uptime and CPU scripts print plain text and are handled before the JSON decoding that the other
// four share. An error return leaves the observable value as it was.
Result<void> TermMonitor::publish(Collector which, const QByteArray &output)
{
    if (which == Collector::RunTime) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = QString(decoder(output)).trimmed();
        bool ok = false;
        const qint64 seconds = text.toLongLong(&ok);
        // The output must be one whole number: "12345" passes, while "12345.67" or nothing at all
        // is an error.
        if (decoder.hasError() || !ok)
            return makeError(Error::Kind::Decode, QStringLiteral("FormatException: ") + text.left(80));
        m_model.runTimeText.set(runTimeText(seconds));
        return {};
    }
    if (which == Collector::Cpu) {
        Result<CpuReading> reading = readCpu(output);
        if (!reading)
            return reading.error();
        // The runs of one connection go in turn: the reading held is the one just before.
        const std::optional<CpuReading> before = std::exchange(m_cpuReading, std::move(reading).value());
        if (!before)
            return {};
        // The merge works on a copy, so the histories carry over and the observable changes once,
        // with the finished report.
        CpuReport held = m_model.cpuReport.value();
        mergeCpu(held, cpuBetween(*before, *m_cpuReading));
        replaceValue(m_model.cpuReport, std::move(held));
        return {};
    }

    const Result<QJsonObject> json = decodeObject(output);
    if (!json)
        return json.error();
    switch (which) {
    case Collector::Network: {
        NetworkStatModel sample = NetworkStatModel::fromJson(json.value());
        const qint64 now = Clock::steadyMs();
        // This refers to the value inside the observable, so the rates must be computed before
        // replaceValue() puts the new sample there.
        const NetworkStatModel &held = m_model.networkStat.value();
        // Rates over the time actually measured between the two samples: the start's
        // sample and the first tick's are one second apart, the later ones two.
        if (!held.networkStat.isEmpty() && m_networkSampledAt)
            sample.updateRates(held, double(now - *m_networkSampledAt) / 1000.0);
        m_networkSampledAt = now;
        replaceValue(m_model.networkStat, std::move(sample));
        return {};
    }
    case Collector::Memory: {
        MemoryModel sample = MemoryModel::fromJson(json.value());
        // A total of 0 has no usage; the sample is refused before anything divides by it.
        if (sample.total && *sample.total == 0)
            return makeError(Error::Kind::Decode, QStringLiteral("the memory total is 0"));
        // The parsed sample takes over the held history before its own usage is added; otherwise
        // the history would restart with each sample.
        sample.history = m_model.memoryModel.value().history;
        sample.addUsage(sample.usedPercent());
        replaceValue(m_model.memoryModel, std::move(sample));
        return {};
    }
    case Collector::Disk:
        replaceValue(m_model.fileSystemData, FileSystemData::fromJson(json.value()));
        return {};
    case Collector::TopProcesses: {
        const Result<TopProcesses> sample = TopProcesses::fromJson(json.value());
        if (!sample)
            return sample.error();
        replaceValue(m_model.topProcesses, sample.value());
        return {};
    }
    // Both have returned above and are named only so that the switch covers the whole enumeration.
    case Collector::Cpu:
    case Collector::RunTime: break;
    }
    return {};
}

// Top processes, disk and uptime warn on the console at every failure; network, CPU and memory go
// on to the error log below, where repeats are held back.
void TermMonitor::failed(Collector which, const QString &text)
{
    switch (which) {
    case Collector::TopProcesses:
        qCWarning(lcTerm).noquote() << QStringLiteral("获取占用cpu异常 ") + text;
        return;
    case Collector::Disk:
        qCWarning(lcTerm).noquote() << QStringLiteral("获取磁盘占用异常 ") + text;
        return;
    case Collector::RunTime:
        qCWarning(lcTerm).noquote() << QStringLiteral("获取系统运行时间异常 ") + text;
        return;
    default: break;
    }
    // A server that cannot run a collector fails it on every schedule; the error log gets
    // it once, and again only after a run of it worked.
    const QString message = QLatin1String(collectorName(which)) + QStringLiteral(" of ") + m_model.tabKey
                          + QStringLiteral(": ") + text;
    QString &last = m_lastLogged[int(which)];
    // Only an unbroken repeat of the same text is held back: failures A, A, B, A are reported
    // three times.
    if (last == text) {
        qCDebug(lcTerm).noquote() << message;
        return;
    }
    last = text;
    reportUncaughtError(UncaughtErrorLabel, message, currentStackTrace());
}

} // namespace tavrix
