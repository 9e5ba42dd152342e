/*
 * Runs a login shell or a single command over an SSH session channel and passes what it prints to
 * the shell's reader. Incoming bytes are appended to one of two inboxes, and a drain call is then
 * posted through the box, so the data itself never travels in the post. The outcome of opening
 * goes separately, through the completer.
 */
#pragma once

#include "platform/ssh/io/SshChannelDriver.h"
#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SshInbox.h"
#include "platform/ssh/io/SshPlumbing.h"
#include "platform/ssh/io/SshTypes.h"

#include <QByteArray>

#include <memory>

namespace tavrix::sshdetail {

// The channel of an SshShell on the I/O thread: output goes into the shell's inboxes, and
// the shell is told to drain them.
class ShellDriver final : public ChannelDriver {
public:
    // A command instead of the login shell: no pseudo-terminal, the command's own
    // streams. An empty command: the login shell on a pseudo-terminal.
    ShellDriver(const SshPtyOptions &pty, QByteArray command, std::shared_ptr<SshInbox> out,
                std::shared_ptr<SshInbox> err, std::shared_ptr<PostBox<ShellEvents>> box, Completer<Result<void>> opened)
        : ChannelDriver(Kind::Session)
        , m_command(std::move(command))
        , m_terminal(pty.terminalType.toUtf8())
        , m_columns(pty.columns)
        , m_rows(pty.rows)
        , m_out(std::move(out))
        , m_err(std::move(err))
        , m_box(std::move(box))
        , m_opened(std::move(opened))
    {
    }

    void resize(int columns, int rows)
    {
        // Stored even before the channel is open, so that a pseudo-terminal requested later starts
        // at the latest size.
        m_columns = columns;
        m_rows = rows;
        if (state() == State::Open)
            ssh_channel_change_pty_size(channel(), columns, rows);
    }

protected:
    int openChannel(ssh_channel channel) override { return ssh_channel_open_session(channel); }
    int sendRequests(ssh_channel channel) override
    {
        if (!m_command.isEmpty())
            return ssh_channel_request_exec(channel, m_command.constData());
        // Remembers a granted pseudo-terminal: if the shell request below has to be repeated, the
        // next call goes straight to it instead of asking for a second terminal.
        if (!m_ptyDone) {
            const int rc = ssh_channel_request_pty_size(channel, m_terminal.constData(), m_columns, m_rows);
            if (rc != SSH_OK)
                return rc;
            m_ptyDone = true;
        }
        return ssh_channel_request_shell(channel);
    }
    void opened() override { m_opened(Result<void>()); }
    qsizetype readRoom(bool stderrStream, qsizetype held) override
    {
        return (stderrStream ? m_err : m_out)->room(held);
    }
    void received(const char *data, qsizetype size, bool stderrStream) override
    {
        // A drain is posted only when append returns true; otherwise the bytes wait in the inbox
        // without a new call.
        if ((stderrStream ? m_err : m_out)->append(data, size))
            notify();
    }
    void ended(const std::optional<Error> &error) override
    {
        if (error)
            m_opened(*error);
        // Both inboxes are finished before the drain is posted, so that the drain finds the end of
        // both streams already marked.
        m_err->finish();
        m_out->finish();
        notify();
    }

private:
    void notify()
    {
        m_box->post([](ShellEvents &shell) { shell.drain(); });
    }

    QByteArray m_command;
    QByteArray m_terminal;
    int m_columns;
    int m_rows;
    bool m_ptyDone = false;
    std::shared_ptr<SshInbox> m_out;
    std::shared_ptr<SshInbox> m_err;
    std::shared_ptr<PostBox<ShellEvents>> m_box;
    Completer<Result<void>> m_opened;
};

} // namespace tavrix::sshdetail
