#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/SshTypes.h"

#include <QByteArray>
#include <QObject>

#include <memory>

namespace tavrix {

namespace sshdetail {
class ChannelDriver;
class ShellDriver;
class SshInbox;
struct SessionLink;
template<typename T>
class PostBox;
template<typename T>
class Completer;
} // namespace sshdetail

// An interactive shell on a pseudo-terminal, made by SshConnection::openShell and used
// on the UI thread. Output arrives in order as output() chunks; during a flood one chunk
// gathers everything the I/O thread read since the last one, and the server is held back
// while chunks are not taken. Output waits until something is connected to output().
class SshShell : public QObject {
    Q_OBJECT
public:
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
    friend class sshdetail::ShellDriver;
    explicit SshShell(std::shared_ptr<sshdetail::SessionLink> link);
    std::unique_ptr<sshdetail::ChannelDriver> makeDriver(const SshPtyOptions &pty,
                                                         sshdetail::Completer<Result<void>> opened);
    void drain();

    std::shared_ptr<sshdetail::SessionLink> m_link;
    std::shared_ptr<sshdetail::PostBox<SshShell>> m_box;
    std::shared_ptr<sshdetail::SshInbox> m_out;
    std::shared_ptr<sshdetail::SshInbox> m_err;
    quint64 m_id = 0;
    bool m_closed = false;
};

} // namespace tavrix
