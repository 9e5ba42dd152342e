#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SshTypes.h"

#include <QByteArray>
#include <QObject>

#include <memory>

namespace tavrix {

namespace sshdetail {
class ChannelDriver;
struct SessionLink;
template<typename T>
class Completer;
} // namespace sshdetail

// An interactive shell on a pseudo-terminal, made by SshConnection::openShell, or a
// command fed on its standard input without one, made by SshConnection::openCommand; used
// on the UI thread. Output arrives in order as output() chunks of at most PieceBytes;
// during a flood the chunks are handed out for at most SliceMs per turn of the event
// loop, the rest waits, and the server is held back while too much waits. Output waits
// until something is connected to output().
class SshShell : public QObject, private sshdetail::ShellEvents {
    Q_OBJECT
public:
    static constexpr qsizetype PieceBytes = 32 * 1024;
    static constexpr qint64 SliceMs = 4;

    ~SshShell() override;

    void write(const QByteArray &data);
    // A window change. libssh 0.10 sends no pixel sizes (they go as 0).
    void resize(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);
    void close();
    bool isOpen() const { return !m_closed; }

Q_SIGNALS:
    void output(const QByteArray &data);
    void errorOutput(const QByteArray &data);
    // The shell ended (exited, closed or the connection went); after the last output.
    void closed();

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    friend class SshConnection;
    explicit SshShell(std::shared_ptr<sshdetail::SessionLink> link);
    std::unique_ptr<sshdetail::ChannelDriver> makeDriver(const SshPtyOptions &pty,
                                                         sshdetail::Completer<Result<void>> opened);
    std::unique_ptr<sshdetail::ChannelDriver> makeCommandDriver(QByteArray command,
                                                                sshdetail::Completer<Result<void>> opened);
    // What the I/O thread tells the shell: output waits in the inboxes.
    void drain() override;

    std::shared_ptr<sshdetail::SessionLink> m_link;
    std::shared_ptr<sshdetail::PostBox<sshdetail::ShellEvents>> m_box;
    std::shared_ptr<sshdetail::SshInbox> m_out;
    std::shared_ptr<sshdetail::SshInbox> m_err;
    quint64 m_id = 0;
    bool m_closed = false;
    bool m_drainPosted = false; // a drain is queued; the worker's wake-ups need no second one
};

} // namespace tavrix
