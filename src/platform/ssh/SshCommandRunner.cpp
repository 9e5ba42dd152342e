#include "platform/ssh/SshCommandRunner.h"

#include "platform/ssh/SshConnection.h"
#include "platform/ssh/io/SshLog.h"
#include "platform/ssh/io/SshPlumbing.h"
#include "platform/ssh/SshShell.h"

#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace tavrix {

using namespace sshdetail;

namespace {

// The login shell replaces itself with a plain one: its start-up files are read once per
// connection, and what the commands are written in is POSIX sh whatever the login shell.
constexpr char RunnerShellCommand[] = "exec /bin/sh";

Error runnerError(const QString &text)
{
    return makeError(Error::Kind::Network, text);
}

// The text as one single-quoted word of sh.
QByteArray runnerQuoted(const QByteArray &text)
{
    QByteArray quoted;
    quoted.reserve(text.size() + 16);
    quoted.append('\'');
    for (const char c : text) {
        if (c == '\'')
            quoted.append("'\\''");
        else
            quoted.append(c);
    }
    quoted.append('\'');
    return quoted;
}

} // namespace

struct SshCommandRunner::Job {
    QByteArray command;
    std::function<void()> started;
    Completer<Result<SshExecResult>> done;
    Scope scope = Scope::Subshell;
};

struct SshCommandRunner::LaneState {
    std::deque<Job> waiting;
    std::optional<Job> running;
    QByteArray output;
    QTimer deadline;
};

SshCommandRunner::SshCommandRunner(SshConnection &connection, QObject *parent)
    : QObject(parent)
    , m_connection(&connection)
    , m_openTimer(new QTimer(this))
{
    m_openTimer->setSingleShot(true);
    connect(m_openTimer, &QTimer::timeout, this, [this] {
        closeShell(runnerError(QStringLiteral("The command shell did not answer")));
        fallBack(QStringLiteral("no answer from the shell within %1 ms").arg(m_openTimeout.count()));
    });
    for (int i = 0; i < LaneCount; ++i) {
        m_lanes[i] = std::make_unique<LaneState>();
        m_lanes[i]->deadline.setSingleShot(true);
        connect(&m_lanes[i]->deadline, &QTimer::timeout, this, [this, i] { timedOut(Lane(i)); });
    }
}

SshCommandRunner::~SshCommandRunner()
{
    // The completers that go with the lanes answer their waiters that the connection is
    // closed; the shell's channel closes with it.
    m_shell.reset();
}

void SshCommandRunner::setTimeouts(std::chrono::milliseconds open, std::chrono::milliseconds run)
{
    m_openTimeout = open;
    m_runTimeout = run;
}

QCoro::Task<Result<SshExecResult>> SshCommandRunner::run(QString command, Lane lane, std::function<void()> started,
                                                         Scope scope)
{
    QByteArray text = command.toUtf8();
    if (text.contains('\0'))
        co_return makeError(Error::Kind::Usage, QStringLiteral("A command cannot hold a NUL byte"));
    Reply<Result<SshExecResult>> reply;
    if (m_state == State::OwnChannels) {
        runOwnChannel(m_connection, std::move(text), std::move(started), reply.completer());
    } else {
        m_lanes[int(lane)]->waiting.push_back(Job{std::move(text), std::move(started), reply.completer(), scope});
        pump();
    }
    // Nothing of this object is touched after the wait: it may be gone by then.
    Result<SshExecResult> result = co_await reply;
    co_return result;
}

void SshCommandRunner::pump()
{
    switch (m_state) {
    case State::Closed: {
        const bool waiting = std::any_of(m_lanes.begin(), m_lanes.end(), [](const auto &l) { return !l->waiting.empty(); });
        if (!waiting)
            return;
        m_state = State::Opening;
        openShell(++m_generation);
        return;
    }
    case State::Opening: return;
    case State::Ready:
        for (int i = 0; i < LaneCount; ++i) {
            if (m_state != State::Ready)
                return;
            if (!m_lanes[i]->running && !m_lanes[i]->waiting.empty())
                startJob(Lane(i));
        }
        return;
    case State::OwnChannels:
        for (auto &lane : m_lanes) {
            while (!lane->waiting.empty()) {
                Job job = std::move(lane->waiting.front());
                lane->waiting.pop_front();
                runOwnChannel(m_connection, std::move(job.command), std::move(job.started), std::move(job.done));
            }
        }
        return;
    }
}

QCoro::Task<void> SshCommandRunner::openShell(quint64 generation)
{
    const QPointer<SshCommandRunner> self(this);
    if (!m_connection) {
        fallBack(QStringLiteral("the connection is gone"));
        co_return;
    }
    QCoro::Task<Result<std::unique_ptr<SshShell>>> opening = m_connection->openCommand(QString::fromLatin1(RunnerShellCommand));
    Result<std::unique_ptr<SshShell>> opened = co_await std::move(opening);
    if (!self || generation != m_generation || m_state != State::Opening)
        co_return;
    if (!opened) {
        fallBack(opened.error().message);
        co_return;
    }
    m_shell = std::move(opened.value());
    m_nonce = QByteArray::number(QRandomGenerator::system()->generate64(), 16)
            + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    m_handshake.clear();
    for (auto &lane : m_lanes)
        lane->output.clear();
    SshShell *shell = m_shell.get();
    connect(shell, &SshShell::output, this, [this](const QByteArray &data) { received(Lane::InTurn, data); });
    connect(shell, &SshShell::errorOutput, this, [this](const QByteArray &data) { received(Lane::Beside, data); });
    connect(shell, &SshShell::closed, this, &SshCommandRunner::shellEnded);
    shell->write(markerCommand());
    m_openTimer->start(m_openTimeout);
}

void SshCommandRunner::startJob(Lane lane)
{
    LaneState &state = *m_lanes[int(lane)];
    state.running = std::move(state.waiting.front());
    state.waiting.pop_front();
    state.output.clear();
    // A subshell of its own per command: nothing it sets or changes stays for the next, a
    // command that ends with exec or exit ends only its subshell, and as one quoted word it
    // cannot take the text after it as its own.
    // A command of Scope::Shell runs in the shell itself, its redirections undone after it.
    const bool inShell = lane == Lane::InTurn && state.running->scope == Scope::Shell;
    const QByteArray quoted = runnerQuoted(state.running->command);
    const QByteArray body = inShell ? QByteArray("{ eval " + quoted + "\n}") : QByteArray("(eval " + quoted + ')');
    QByteArray text;
    if (lane == Lane::InTurn) {
        text = body + " </dev/null 2>/dev/null\n" + markerCommand();
    } else {
        // In the background, so the shell takes the next command meanwhile; its output and
        // its marker go out on standard error. It stays the shell's child, which reaps it.
        text = "{ " + body + " </dev/null >&2 2>/dev/null; " + markerCommand().chopped(1) + " >&2; } </dev/null &\n";
    }
    m_shell->write(text);
    state.deadline.start(m_runTimeout);
    if (std::function<void()> started = std::exchange(state.running->started, {}))
        started();
}

void SshCommandRunner::received(Lane lane, const QByteArray &data)
{
    if (m_state == State::Opening) {
        // Whatever the login shell printed before the plain shell took over goes.
        if (lane != Lane::InTurn)
            return;
        m_handshake.append(data);
        const QByteArray end = marker();
        const qsizetype at = m_handshake.indexOf(end);
        const qsizetype newline = at < 0 ? -1 : m_handshake.indexOf('\n', at + end.size());
        if (newline < 0) {
            if (m_handshake.size() > MaxOutput)
                m_handshake.remove(0, m_handshake.size() - end.size() - 32);
            return;
        }
        m_handshake.clear();
        m_openTimer->stop();
        m_state = State::Ready;
        Q_EMIT shellOpened();
        pump();
        return;
    }
    if (m_state != State::Ready)
        return;
    LaneState &state = *m_lanes[int(lane)];
    // Output of no command of ours (nothing runs on that lane) is not kept for the next.
    if (!state.running)
        return;
    state.output.append(data);
    scanLane(lane);
}

void SshCommandRunner::scanLane(Lane lane)
{
    LaneState &state = *m_lanes[int(lane)];
    const QByteArray end = marker();
    const qsizetype at = state.output.indexOf(end);
    if (at < 0) {
        if (state.output.size() > MaxOutput)
            closeShell(runnerError(QStringLiteral("The command printed more than %1 bytes").arg(MaxOutput)));
        return;
    }
    const qsizetype newline = state.output.indexOf('\n', at + end.size());
    if (newline < 0)
        return;
    bool numeric = false;
    const int status = state.output.mid(at + end.size(), newline - at - end.size()).toInt(&numeric);
    SshExecResult result{state.output.left(at), numeric ? std::optional<int>(status) : std::nullopt};
    state.output.clear();
    state.deadline.stop();
    Job job = std::move(*state.running);
    state.running.reset();
    job.done(std::move(result));
    pump();
}

void SshCommandRunner::timedOut(Lane lane)
{
    if (!m_lanes[int(lane)]->running)
        return;
    qCDebug(lcSsh) << "a command of the shell runner saw no end within" << m_runTimeout.count() << "ms";
    closeShell(runnerError(QStringLiteral("The command did not end within %1 s").arg(m_runTimeout.count() / 1000.0)));
    // What waits gets a new shell.
    pump();
}

void SshCommandRunner::shellEnded()
{
    if (m_state == State::Opening) {
        closeShell(runnerError(QStringLiteral("The command shell ended")));
        fallBack(QStringLiteral("the shell ended before its first answer"));
        return;
    }
    if (m_state != State::Ready)
        return;
    closeShell(runnerError(QStringLiteral("The command shell ended")));
    pump();
}

void SshCommandRunner::closeShell(const Error &why)
{
    m_openTimer->stop();
    if (std::unique_ptr<SshShell> shell = std::move(m_shell)) {
        shell->disconnect(this);
        shell->close();
    }
    if (m_state == State::Opening || m_state == State::Ready)
        m_state = State::Closed;
    ++m_generation;
    for (auto &lane : m_lanes) {
        lane->deadline.stop();
        lane->output.clear();
        if (lane->running) {
            Job job = std::move(*lane->running);
            lane->running.reset();
            job.done(why);
        }
    }
}

void SshCommandRunner::fallBack(const QString &reason)
{
    qCInfo(lcSsh).noquote() << "commands go by channels of their own:" << reason;
    m_state = State::OwnChannels;
    Q_EMIT fellBack(reason);
    pump();
}

QCoro::Task<void> SshCommandRunner::runOwnChannel(QPointer<SshConnection> connection, QByteArray command,
                                                  std::function<void()> started, Completer<Result<SshExecResult>> done)
{
    if (!connection) {
        done(connectionClosedError());
        co_return;
    }
    QCoro::Task<Result<SshExecResult>> running = connection->exec(QString::fromUtf8(command), SshStderr::Drop, std::move(started));
    Result<SshExecResult> result = co_await std::move(running);
    done(std::move(result));
}

QByteArray SshCommandRunner::marker() const
{
    return "tavrix-" + m_nonce + "-done ";
}

// Prints the marker and the status of the command before. The marker's text is put
// together by printf, so that a peer that echoes its input does not show it.
QByteArray SshCommandRunner::markerCommand() const
{
    return "printf '%s-%s-done %d\\n' tavrix " + m_nonce + " \"$?\"\n";
}

} // namespace tavrix
