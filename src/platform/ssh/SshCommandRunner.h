#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/io/SshTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tavrix {

class SshShell;

namespace sshdetail {
template<typename T>
class Completer;
} // namespace sshdetail

// Runs short commands of one connection through one long-lived plain shell on the server
// instead of an exec channel each: a session channel costs the server a process, its
// session set-up and a login shell that reads its start-up files, every time. The shell
// ("exec /bin/sh" through the login shell, fed on its standard input) runs each command in
// a subshell of its own, standard input from /dev/null and standard error dropped, and
// prints after it an end marker made with a random word of this runner, so nothing a
// command prints can end it early. Commands run one after the other in the order given;
// one that waits long (Lane::Beside) runs beside them in the background, its output on the
// channel's other stream, one such command at a time.
//
// A command that sees no end within the run time-out fails; the shell is then closed and
// the next command opens a new one. When the shell cannot be started (the server refuses
// the channel, has no sh, or a forced command swallows or ignores standard input: no first
// marker within the open time-out), every command from then on gets an exec channel of its
// own, as SshConnection::exec. When the connection goes, what waits fails.
class SshCommandRunner : public QObject {
    Q_OBJECT
public:
    enum class Lane {
        InTurn, // one after the other
        Beside, // in the background beside those, in turn with each other
    };
    // Where an InTurn command runs: in a subshell of its own, or, for a command known to
    // need none, in the shell itself, which saves the server a process. Such a command
    // must not exit or exec, must leave the shell's options, IFS and positional parameters
    // as it found them, and sets only variables no other command relies on; an error that
    // ends the shell (a malformed number in arithmetic) fails it and the shell is opened
    // again. A Beside command always has its subshell.
    enum class Scope { Subshell,
                       Shell };
    static constexpr std::chrono::milliseconds DefaultOpenTimeout{15000};
    static constexpr std::chrono::milliseconds DefaultRunTimeout{30000};

    explicit SshCommandRunner(SshConnection &connection, QObject *parent = nullptr);
    ~SshCommandRunner() override;

    SshConnection *connection() const { return m_connection; }
    // The time from the shell's channel being open to its first marker, and from a
    // command's being sent to its end.
    void setTimeouts(std::chrono::milliseconds open, std::chrono::milliseconds run);

    // The command's standard output and exit status. started is called once the command
    // is sent to the shell (or has its own channel), so a caller can tell one that still
    // waits from one that runs.
    QCoro::Task<Result<SshExecResult>> run(QString command, Lane lane = Lane::InTurn,
                                           std::function<void()> started = {}, Scope scope = Scope::Subshell);

    // Whether the shell could not be started, so that every command has a channel of its own.
    bool runsOwnChannels() const { return m_state == State::OwnChannels; }
    // Whether the shell runs and has answered its first marker.
    bool shellReady() const { return m_state == State::Ready; }

Q_SIGNALS:
    // The shell answered its first marker.
    void shellOpened();
    // The shell could not be started; commands go by channels of their own from now on.
    void fellBack(const QString &reason);

private:
    enum class State { Closed,
                       Opening,
                       Ready,
                       OwnChannels };
    struct Job;
    struct LaneState;

    static constexpr int LaneCount = 2;
    // A lane's output with no end marker in it: the bound of what one command may print.
    static constexpr qsizetype MaxOutput = qsizetype(64) << 20;

    void pump();
    QCoro::Task<void> openShell(quint64 generation);
    void startJob(Lane lane);
    void received(Lane lane, const QByteArray &data);
    void scanLane(Lane lane);
    void timedOut(Lane lane);
    void shellEnded();
    void closeShell(const Error &why);
    void fallBack(const QString &reason);
    static QCoro::Task<void> runOwnChannel(QPointer<SshConnection> connection, QByteArray command,
                                           std::function<void()> started,
                                           sshdetail::Completer<Result<SshExecResult>> done);
    QByteArray marker() const;
    QByteArray markerCommand() const;

    QPointer<SshConnection> m_connection;
    std::chrono::milliseconds m_openTimeout = DefaultOpenTimeout;
    std::chrono::milliseconds m_runTimeout = DefaultRunTimeout;
    State m_state = State::Closed;
    // Counts shells opened, so that an answer for a shell since closed is told apart.
    quint64 m_generation = 0;
    QByteArray m_nonce;
    std::unique_ptr<SshShell> m_shell;
    QTimer *m_openTimer = nullptr;
    QByteArray m_handshake; // what the shell printed before its first marker
    std::array<std::unique_ptr<LaneState>, LaneCount> m_lanes;
};

} // namespace tavrix
