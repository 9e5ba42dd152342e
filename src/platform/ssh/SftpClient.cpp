/*
 * Carries SFTP work from the UI thread to the driver on the I/O thread. A call posts a job to the
 * link's box; the job looks its channel up by id, since the channel may be gone by then, and the
 * answer comes back through a Completer to the waiting task. SftpClient opens files, an SftpFile
 * owns the remote handle until it is closed or given to a transfer, and an SftpTransfer steers its
 * lanes by id. Client and transfer hear news through a PostBox they share with the I/O side, and
 * detach it first when destroyed.
 */
#include "platform/ssh/SftpClient.h"

#include "platform/codec/WireText.h"
#include "platform/ssh/io/SftpDriver.h"
#include "platform/ssh/io/SftpTransferLanes.h"
#include "platform/ssh/io/SshSessionWorker.h"

#include <QIODevice>
#include <QPointer>

namespace tavrix {

using namespace sshdetail;

namespace {

// Takes the reply by value, so that it lives in this coroutine's frame until the answer is there.
template<typename R>
QCoro::Task<R> awaitReply(Reply<R> reply)
{
    co_return co_await reply;
}

// Runs job(driver, done) on the I/O thread against the SFTP channel, and waits for done.
// Posted before the wait, by a plain function: a coroutine's frame would hold the job,
// whose lambda type has no linkage (GCC warns about that in a unity batch).
template<typename R, typename F>
QCoro::Task<R> sftpCall(LinkPtr link, quint64 channelId, F job)
{
    // The completer has to be taken from the reply before the reply is moved into awaitReply()
    // below.
    Reply<R> reply;
    link->box.post([channelId, job = std::move(job), done = reply.completer()](SessionWorker &w) {
        if (ChannelDriver *channel = w.channel(channelId)) {
            // The cast is unchecked: channelId must be the id of a driver made by
            // SftpClient::makeDriver().
            job(static_cast<SftpDriver &>(*channel), done);
            w.schedulePump();
        }
        // No such channel any more: done goes unanswered and reports the closed channel.
    });
    return awaitReply(std::move(reply));
}

QCoro::Task<Result<QByteArray>> openHandle(LinkPtr link, quint64 channelId, QByteArray path, quint32 flags,
                                           SftpAttributes attributes)
{
    return sftpCall<Result<QByteArray>>(
        std::move(link), channelId, [path = std::move(path), flags, attributes](SftpDriver &d, auto done) {
            d.open(path, flags, attributes, done);
        });
}

QCoro::Task<Result<SftpAttributes>> fstatHandle(LinkPtr link, quint64 channelId, QByteArray handle)
{
    return sftpCall<Result<SftpAttributes>>(std::move(link), channelId,
                                            [handle = std::move(handle)](SftpDriver &d, auto done) {
                                                d.fstat(handle, done);
                                            });
}

QCoro::Task<Result<void>> closeHandle(LinkPtr link, quint64 channelId, QByteArray handle)
{
    return sftpCall<Result<void>>(std::move(link), channelId, [handle = std::move(handle)](SftpDriver &d, auto done) {
        d.closeHandle(handle, done);
    });
}

// A path as the server's bytes: the text of a name it listed gives those bytes back.
QByteArray wire(const QString &path)
{
    return codec::WireText::toBytes(path);
}

} // namespace

// ---- SftpClient -----------------------------------------------------------------------

SftpClient::SftpClient(std::shared_ptr<SessionLink> link)
    : m_link(std::move(link))
    , m_box(std::make_shared<PostBox<SftpClientEvents>>(static_cast<SftpClientEvents *>(this), this))
{
}

SftpClient::~SftpClient()
{
    // The driver shares the box and can outlive this object, to which the box holds a plain
    // pointer.
    m_box->detach();
    if (m_open) {
        // The job runs after this object is gone, so it carries the id and not this.
        m_link->box.post([id = m_id](SessionWorker &w) {
            if (ChannelDriver *channel = w.channel(id)) {
                channel->close();
                w.schedulePump();
            }
        });
    }
}

// Has to run before the first call: m_id is 0 until then, and the calls find their channel by it.
std::unique_ptr<ChannelDriver> SftpClient::makeDriver(Completer<Result<void>> opened)
{
    auto driver = std::make_unique<SftpDriver>(std::move(opened), m_box);
    m_id = driver->id();
    return driver;
}

void SftpClient::onClosed()
{
    if (!m_open)
        return;
    // Cleared before the signal, so that a slot sees isOpen() as false, a second notice emits
    // nothing, and the destructor has no channel left to close.
    m_open = false;
    Q_EMIT closed();
}

// Like the other calls that return sftpCall() directly, this is no coroutine: the path is
// converted and the job posted before the task is returned, whether or not the caller awaits it.
QCoro::Task<Result<QString>> SftpClient::realpath(QString path)
{
    return sftpCall<Result<QString>>(m_link, m_id, [path = wire(path)](SftpDriver &d, auto done) {
        d.realpath(path, done);
    });
}

QCoro::Task<Result<SftpAttributes>> SftpClient::stat(QString path)
{
    return sftpCall<Result<SftpAttributes>>(m_link, m_id, [path = wire(path)](SftpDriver &d, auto done) {
        // This flag is all that separates stat() from lstat(), which passes false.
        d.stat(path, true, done);
    });
}

QCoro::Task<Result<SftpAttributes>> SftpClient::lstat(QString path)
{
    return sftpCall<Result<SftpAttributes>>(m_link, m_id, [path = wire(path)](SftpDriver &d, auto done) {
        d.stat(path, false, done);
    });
}

QCoro::Task<Result<QList<SftpEntry>>> SftpClient::list(QString path)
{
    return sftpCall<Result<QList<SftpEntry>>>(m_link, m_id, [path = wire(path)](SftpDriver &d, auto done) {
        d.list(path, done);
    });
}

QCoro::Task<Result<std::unique_ptr<SftpFile>>> SftpClient::open(QString path, SftpOpenFlags flags,
                                                                std::optional<quint32> permissions)
{
    SftpAttributes attributes;
    attributes.permissions = permissions;
    // Copied into the coroutine's frame, because the client may be destroyed during the wait;
    // nothing of it is touched afterwards.
    LinkPtr link = m_link;
    const quint64 channelId = m_id;
    auto opening = openHandle(link, channelId, wire(path), quint32(flags.toInt()), attributes);
    auto handle = co_await std::move(opening);
    if (!handle)
        co_return handle.error();
    // The file gets the link and the channel id rather than the client, so it does not depend on
    // the client's lifetime. The flags go along for startTransfer(), which decides by them about a
    // second channel.
    co_return std::unique_ptr<SftpFile>(new SftpFile(link, channelId, path, std::move(handle).value(), flags));
}

QCoro::Task<Result<void>> SftpClient::mkdir(QString path)
{
    return sftpCall<Result<void>>(m_link, m_id, [path = wire(path)](SftpDriver &d, auto done) {
        // The empty argument is the second path, which only rename() fills.
        d.pathCommand(sftp::Mkdir, path, {}, done);
    });
}

QCoro::Task<Result<void>> SftpClient::rmdir(QString path)
{
    return sftpCall<Result<void>>(m_link, m_id, [path = wire(path)](SftpDriver &d, auto done) {
        d.pathCommand(sftp::Rmdir, path, {}, done);
    });
}

QCoro::Task<Result<void>> SftpClient::remove(QString path)
{
    return sftpCall<Result<void>>(m_link, m_id, [path = wire(path)](SftpDriver &d, auto done) {
        d.pathCommand(sftp::Remove, path, {}, done);
    });
}

QCoro::Task<Result<void>> SftpClient::rename(QString from, QString to)
{
    return sftpCall<Result<void>>(m_link, m_id, [from = wire(from), to = wire(to)](SftpDriver &d, auto done) {
        d.pathCommand(sftp::Rename, from, to, done);
    });
}

// ---- SftpFile -------------------------------------------------------------------------

SftpFile::SftpFile(std::shared_ptr<SessionLink> link, quint64 channelId, QString path, QByteArray handle,
                   SftpOpenFlags flags)
    : m_link(std::move(link))
    , m_channelId(channelId)
    , m_path(std::move(path))
    , m_handle(std::move(handle))
    , m_flags(flags)
{
}

SftpFile::~SftpFile()
{
    // The handle is empty once close() or a transfer has taken it, so it is not closed a second
    // time here.
    if (!isOpen())
        return;
    m_link->box.post([channelId = m_channelId, handle = m_handle](SessionWorker &w) {
        if (ChannelDriver *channel = w.channel(channelId)) {
            // The completer is empty, as nobody is left to wait for the answer.
            static_cast<SftpDriver *>(channel)->closeHandle(handle, {});
            w.schedulePump();
        }
    });
}

QCoro::Task<Result<SftpAttributes>> SftpFile::fstat()
{
    if (!isOpen())
        co_return makeError(Error::Kind::Usage, QStringLiteral("The file is not open"));
    auto asking = fstatHandle(m_link, m_channelId, m_handle);
    co_return co_await std::move(asking);
}

QCoro::Task<Result<void>> SftpFile::close()
{
    // Closing a file that is not open counts as success, so close() may be called twice.
    if (!isOpen())
        co_return Result<void>();
    // Emptied before the wait: isOpen() is false at once, also when the server then answers with
    // an error, and neither a second close() nor the destructor sends the handle again.
    const QByteArray handle = std::exchange(m_handle, QByteArray());
    auto closing = closeHandle(m_link, m_channelId, handle);
    co_return co_await std::move(closing);
}

std::unique_ptr<SftpTransfer> SftpFile::download(std::unique_ptr<QIODevice> sink, quint64 offset)
{
    return startTransfer(false, std::move(sink), offset);
}

std::unique_ptr<SftpTransfer> SftpFile::upload(std::unique_ptr<QIODevice> source, quint64 offset)
{
    return startTransfer(true, std::move(source), offset);
}

std::unique_ptr<SftpTransfer> SftpFile::startTransfer(bool upload, std::unique_ptr<QIODevice> device,
                                                      quint64 offset)
{
    // Given to both the transfer and its lanes; postToEngine() finds the lanes by it.
    const quint64 id = SftpTransferLanes::allocateId();
    std::unique_ptr<SftpTransfer> transfer(new SftpTransfer(m_link, m_channelId, id));
    auto fail = [&](const QString &text) {
        // Reported from the event loop, so that the caller can connect first.
        QMetaObject::invokeMethod(
            transfer.get(), [t = transfer.get(), error = makeError(Error::Kind::Usage, text)] {
                // The pointer stays good when the unique_ptr is moved to the caller. The transfer
                // is also the context object of the call, so Qt drops the call if the transfer is
                // deleted first.
                t->onFinished(error);
            },
            Qt::QueuedConnection);
        return std::move(transfer);
    };
    if (!isOpen())
        return fail(QStringLiteral("The file is not open"));
    // Qt does not move an object with a parent to another thread, and the parent would also delete
    // a device that the lanes own.
    if (!device || device->parent())
        return fail(QStringLiteral("The local device must exist and have no parent"));
    // WriteOnly empties an existing QFile, so a caller that wants to keep what the local file
    // holds must pass the sink already open.
    if (!device->isOpen() && !device->open(upload ? QIODevice::ReadOnly : QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot open the local file: %1").arg(device->errorString()));

    // Writes through a second channel land out of order: not for a file that appends, nor
    // from a source read as a stream.
    const bool mayUseLane = upload && m_flags.testFlag(SftpOpenFlag::Write) && !m_flags.testFlag(SftpOpenFlag::Append)
                         && !device->isSequential();
    // Qt lets an object be pushed to another thread only from the one it lives in, so this comes
    // before the post. The refusals above all come before the handle is given away: after one of
    // them the file is still open and can be tried again.
    device->moveToThread(m_link->ioThread);
    auto lanes = std::make_unique<SftpTransferLanes>(
        upload ? SftpTransferLanes::Direction::Upload : SftpTransferLanes::Direction::Download,
        std::exchange(m_handle, QByteArray()), std::move(device), offset, transfer->m_progress,
        transfer->m_box, wire(m_path), mayUseLane);
    lanes->setId(id);
    // Mutable, because the job moves the lanes out of its own capture.
    m_link->box.post([channelId = m_channelId, lanes = std::move(lanes)](SessionWorker &w) mutable {
        if (ChannelDriver *channel = w.channel(channelId)) {
            static_cast<SftpDriver *>(channel)->addTransfer(std::move(lanes));
            w.schedulePump();
        } else {
            // The channel went away before the job ran. The lanes hold the transfer's box, so the
            // failure is given to them.
            lanes->fail(connectionClosedError());
        }
    });
    return transfer;
}

// ---- SftpTransfer ---------------------------------------------------------------------

SftpTransfer::SftpTransfer(std::shared_ptr<SessionLink> link, quint64 channelId, quint64 id)
    : m_link(std::move(link))
    , m_box(std::make_shared<PostBox<SftpTransferEvents>>(static_cast<SftpTransferEvents *>(this), this))
    , m_progress(std::make_shared<TransferProgress>())
    , m_channelId(channelId)
    , m_id(id)
{
}

SftpTransfer::~SftpTransfer()
{
    // Detached before the abort, whose outcome has no listener any more.
    m_box->detach();
    if (!isFinished())
        abort();
}

// Runs job on the transfer's lanes on the I/O thread. It captures ids only, so the transfer may be
// destroyed before it runs; when the channel or the lanes are no longer found, the job is dropped.
template<typename F>
void SftpTransfer::postToEngine(F job)
{
    m_link->box.post([channelId = m_channelId, id = m_id, job](SessionWorker &w) {
        if (ChannelDriver *channel = w.channel(channelId)) {
            if (SftpTransferLanes *lanes = static_cast<SftpDriver *>(channel)->transfer(id)) {
                job(*lanes);
                w.schedulePump();
            }
        }
    });
}

void SftpTransfer::pause()
{
    if (isFinished() || m_paused)
        return;
    // Changes here at once, before the lanes hear of it, so a repeated pause() posts nothing.
    m_paused = true;
    postToEngine([](SftpTransferLanes &lanes) { lanes.setPaused(true); });
}

void SftpTransfer::resume()
{
    if (isFinished() || !m_paused)
        return;
    m_paused = false;
    postToEngine([](SftpTransferLanes &lanes) { lanes.setPaused(false); });
}

void SftpTransfer::abort()
{
    if (isFinished())
        return;
    // Sets no result: isFinished() stays false until the lanes report their end through
    // onFinished(), and wait() goes on waiting for that.
    postToEngine([](SftpTransferLanes &lanes) { lanes.abort(); });
}

QCoro::Task<Result<qint64>> SftpTransfer::wait()
{
    if (m_result)
        co_return *m_result;
    Reply<Result<qint64>> reply;
    // Each call adds a completer of its own, so several callers can wait for the same transfer.
    m_waiters.append(reply.completer());
    co_return co_await reply;
}

void SftpTransfer::onProgress()
{
    // Cleared before the count is read. The other way round, with 100 read and the flag cleared
    // after, a step to 200 in between would still find the flag set and could go unannounced.
    m_progress->posted.store(false);
    const qint64 value = m_progress->transferred.load();
    if (value == m_transferred || isFinished())
        return;
    m_transferred = value;
    Q_EMIT progress(value);
}

void SftpTransfer::onFinished(const Result<qint64> &result)
{
    // The first result stands; a later one is ignored.
    if (isFinished())
        return;
    // A slot on progress() may delete the transfer, which the check after the signal notices.
    QPointer<SftpTransfer> self(this);
    // Brings the count up to date before the end is told: with 100 shown and 150 counted,
    // progress(150) goes out ahead of finished().
    const qint64 value = m_progress->transferred.load();
    if (value != m_transferred) {
        m_transferred = value;
        Q_EMIT progress(value);
        if (!self)
            return;
    }
    // Stored before anyone is told, so that waiters and slots find isFinished() true and result()
    // filled.
    m_result = result;
    // The list is taken out of the member first, so the loop does not walk m_waiters while code it
    // wakes could change it.
    for (const auto &waiter : std::exchange(m_waiters, {}))
        waiter(result);
    Q_EMIT finished();
}

} // namespace tavrix
