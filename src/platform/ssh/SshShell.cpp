#include "platform/ssh/SshShell.h"

#include "platform/ssh/io/SshInbox.h"
#include "platform/ssh/io/SshShellDriver.h"
#include "platform/ssh/io/SshSessionWorker.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QPointer>

namespace tavrix {

using namespace sshdetail;

SshShell::SshShell(std::shared_ptr<SessionLink> link)
    : m_link(std::move(link))
    , m_box(std::make_shared<PostBox<ShellEvents>>(static_cast<ShellEvents *>(this), this))
    , m_out(std::make_shared<SshInbox>())
    , m_err(std::make_shared<SshInbox>())
{
}

SshShell::~SshShell()
{
    m_box->detach();
    close();
}

std::unique_ptr<ChannelDriver> SshShell::makeDriver(const SshPtyOptions &pty, Completer<Result<void>> opened)
{
    auto driver = std::make_unique<ShellDriver>(pty, QByteArray(), m_out, m_err, m_box, std::move(opened));
    m_id = driver->id();
    return driver;
}

std::unique_ptr<ChannelDriver> SshShell::makeCommandDriver(QByteArray command, Completer<Result<void>> opened)
{
    auto driver = std::make_unique<ShellDriver>(SshPtyOptions{}, std::move(command), m_out, m_err, m_box,
                                                std::move(opened));
    m_id = driver->id();
    return driver;
}

void SshShell::write(const QByteArray &data)
{
    if (m_closed || data.isEmpty())
        return;
    m_link->box.post([id = m_id, data](SessionWorker &w) {
        if (ChannelDriver *channel = w.channel(id)) {
            channel->queueWrite(data);
            w.schedulePump();
        }
    });
}

void SshShell::resize(int columns, int rows, int, int)
{
    if (m_closed)
        return;
    m_link->box.post([id = m_id, columns, rows](SessionWorker &w) {
        if (ChannelDriver *channel = w.channel(id)) {
            static_cast<ShellDriver *>(channel)->resize(columns, rows);
            w.schedulePump();
        }
    });
}

void SshShell::close()
{
    if (m_closed)
        return;
    m_link->box.post([id = m_id](SessionWorker &w) {
        if (ChannelDriver *channel = w.channel(id)) {
            channel->close();
            w.schedulePump();
        }
    });
}

void SshShell::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&SshShell::output) && !m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, &SshShell::drain, Qt::QueuedConnection);
    }
}

void SshShell::drain()
{
    m_drainPosted = false;
    if (m_closed || !isSignalConnected(QMetaMethod::fromSignal(&SshShell::output)))
        return;
    // The receiver parses what it gets at once. In pieces, and only for a slice of time per
    // turn of the event loop, so that keys, painting and timers keep their turn during a
    // flood; what is left waits in the inbox, which holds the server back once it is full.
    QElapsedTimer slice;
    slice.start();
    // A receiver may delete the shell from its slot.
    QPointer<SshShell> self(this);
    do {
        SshInbox::Batch err = m_err->take(PieceBytes);
        SshInbox::Batch out = m_out->take(PieceBytes);
        if (out.wakeReader || err.wakeReader)
            m_link->box.post([](SessionWorker &w) { w.schedulePump(); });
        if (!err.data.isEmpty())
            Q_EMIT errorOutput(err.data);
        if (self && !out.data.isEmpty())
            Q_EMIT output(out.data);
        if (!self || m_closed)
            return;
        if (out.ended) {
            if (SshInbox::Batch rest = m_err->take(); !rest.data.isEmpty())
                Q_EMIT errorOutput(rest.data);
            if (!self || m_closed)
                return;
            m_closed = true;
            Q_EMIT closed();
            return;
        }
        if (m_out->pending() == 0 && m_err->pending() == 0)
            return;
    } while (slice.elapsed() < SliceMs);
    m_drainPosted = true;
    QMetaObject::invokeMethod(this, &SshShell::drain, Qt::QueuedConnection);
}

} // namespace tavrix
