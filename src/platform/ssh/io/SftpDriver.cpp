#include "platform/ssh/io/SftpDriver.h"

#include "platform/codec/WireText.h"
#include "platform/ssh/io/SftpTransferLanes.h"
#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SshLog.h"
#include "platform/ssh/io/SshSessionWorker.h"

namespace tavrix::sshdetail {

using namespace sftp;

namespace {

constexpr quint32 ProtocolVersion = 3;
// Received bytes that may wait unparsed; more is left in the channel's window. A little
// above the window, so that a part-received packet does not narrow the window.
constexpr qsizetype ReceiveRoom = ChannelDriver::ReceiveWindow + (1 << 20);
// Bytes of requests that may wait for the channel window before no new ones are made.
constexpr qsizetype SendRoom = 1 << 20;

Result<void> statusResult(const SftpDriver::Reply &reply)
{
    if (reply.failure)
        return *reply.failure;
    if (reply.type != Status)
        return SftpDriver::unexpectedReply();
    Reader probe = *reply.reader;
    if (probe.u32() == Ok && probe.ok())
        return {};
    return SftpDriver::statusError(*reply.reader);
}

// The handler of a request answered by one packet of the expected type: a failure or a
// status ends the request with its error; otherwise `read` takes the value out of the
// packet, and nothing read, or a packet too short for it, is an unexpected reply.
template<typename T, typename Read>
SftpDriver::Handler valueReply(PacketType expected, Completer<Result<T>> done, Read read)
{
    return [expected, done = std::move(done), read](const SftpDriver::Reply &reply) {
        if (reply.failure)
            return done(*reply.failure);
        Reader &r = *reply.reader;
        if (reply.type == Status)
            return done(SftpDriver::statusError(r));
        if (reply.type != expected)
            return done(SftpDriver::unexpectedReply());
        std::optional<T> value = read(r);
        done(value && r.ok() ? Result<T>(std::move(*value)) : Result<T>(SftpDriver::unexpectedReply()));
    };
}

} // namespace

// A directory listing in progress: OPENDIR, READDIR until EOF, CLOSE.
struct Listing {
    QByteArray handle;
    QList<SftpEntry> entries;
    Completer<Result<QList<SftpEntry>>> done;
};

SftpDriver::SftpDriver(Completer<Result<void>> opened, std::shared_ptr<PostBox<SftpClientEvents>> box)
    : ChannelDriver(Kind::Session)
    , m_opened(std::move(opened))
    , m_box(std::move(box))
{
}

SftpDriver::SftpDriver(std::shared_ptr<SftpLane> lane)
    : ChannelDriver(Kind::Session)
    , m_box(std::make_shared<PostBox<SftpClientEvents>>())
    , m_lane(std::move(lane))
{
    m_lane->driver = this;
    setOptional();
}

SftpDriver::~SftpDriver()
{
    if (m_lane && m_lane->driver == this)
        m_lane->driver = nullptr;
}

void SftpDriver::openLane(const std::shared_ptr<SftpLane> &lane)
{
    worker()->addChannel(std::make_unique<SftpDriver>(lane));
}

Error SftpDriver::unexpectedReply()
{
    return makeError(Error::Kind::Decode, QStringLiteral("The SFTP server sent an unexpected reply"));
}

Error SftpDriver::statusError(Reader &r)
{
    const quint32 code = r.u32();
    QString message = QString::fromUtf8(r.string());
    if (!r.ok() || message.isEmpty())
        message = statusText(code);
    return makeError(Error::Kind::Remote, message);
}

int SftpDriver::openChannel(ssh_channel channel)
{
    return ssh_channel_open_session(channel);
}

int SftpDriver::sendRequests(ssh_channel channel)
{
    return ssh_channel_request_subsystem(channel, "sftp");
}

void SftpDriver::opened()
{
    queueWrite(Writer(Init).u32(ProtocolVersion).finish());
}

qsizetype SftpDriver::readRoom(bool stderrStream, qsizetype)
{
    if (stderrStream)
        return 1 << 16; // a server's diagnostics; read and dropped
    return std::max<qsizetype>(ReceiveRoom - m_rx.buffered(), 0);
}

void SftpDriver::received(const char *data, qsizetype size, bool stderrStream)
{
    if (stderrStream)
        return;
    if (data == std::exchange(m_prepared, nullptr))
        m_rx.commit(size);
    else
        m_rx.append(QByteArrayView(data, size));
    QByteArrayView payload;
    for (;;) {
        const FrameBuffer::State state = m_rx.next(payload);
        if (state == FrameBuffer::State::Incomplete)
            return;
        if (state == FrameBuffer::State::Malformed) {
            protocolFailure(QStringLiteral("The SFTP server sent a malformed packet"));
            return;
        }
        dispatch(payload);
        if (this->state() != State::Open)
            return;
    }
}

char *SftpDriver::receiveBuffer(qsizetype size)
{
    char *room = m_rx.prepare(size);
    m_prepared = room;
    return room;
}

void SftpDriver::dispatch(QByteArrayView payload)
{
    Reader reader(payload);
    const quint8 type = reader.u8();
    if (!m_versionSeen) {
        const quint32 version = reader.u32();
        if (type != Version || !reader.ok() || version < ProtocolVersion) {
            protocolFailure(QStringLiteral("The server does not speak SFTP version 3"));
            return;
        }
        m_versionSeen = true;
        if (sftp::offersExtension(reader, "limits@openssh.com"))
            askLimits();
        m_opened(Result<void>());
        if (m_lane) {
            if (m_lane->transfer)
                m_lane->transfer->laneReady();
            else
                close();
        }
        return;
    }
    const quint32 id = reader.u32();
    if (!reader.ok()) {
        protocolFailure(QStringLiteral("The SFTP server sent a malformed packet"));
        return;
    }
    const auto found = m_pending.find(id);
    if (found == m_pending.end()) {
        qCDebug(lcSsh) << "SFTP reply to no request, id" << id;
        return;
    }
    Handler handler = std::move(found->second);
    m_pending.erase(found);
    handler(Reply{nullptr, type, &reader});
}

void SftpDriver::askLimits()
{
    // Larger writes and reads cost both sides less per byte: OpenSSH's sftp-server does a
    // request's work per request, and an upload is held by the server's CPU; a download
    // with fewer, longer answers has fewer requests to send, answers to take apart and
    // writes to the local file. Transfers that start before the answer use the default
    // lengths, which the answer only changes for the requests after it.
    const quint32 id = nextId();
    send(id, Writer(Extended).u32(id).string("limits@openssh.com").finish(), [this](const Reply &reply) {
        if (reply.failure)
            return;
        if (const std::optional<quint32> length = sftp::writeLengthFromLimits(reply.type, *reply.reader))
            m_writeLength = *length;
        if (const std::optional<quint32> length = sftp::readLengthFromLimits(reply.type, *reply.reader))
            m_readLength = *length;
    });
}

void SftpDriver::protocolFailure(const QString &text)
{
    qCWarning(lcSsh) << text;
    fail(makeError(Error::Kind::Decode, text));
}

void SftpDriver::ended(const std::optional<Error> &error)
{
    const Error failure = error ? *error : connectionClosedError();
    m_opened(failure);
    auto pending = std::exchange(m_pending, {});
    for (auto &[id, handler] : pending)
        handler(Reply{&failure, 0, nullptr});
    for (auto &[id, transfer] : m_transfers)
        transfer->fail(failure);
    m_transfers.clear();
    if (m_lane) {
        m_lane->driver = nullptr;
        if (SftpTransferLanes *transfer = m_lane->transfer)
            transfer->laneEnded();
    }
    m_box->post([](SftpClientEvents &client) { client.onClosed(); });
}

void SftpDriver::send(quint32 id, QByteArray packet, Handler handler)
{
    if (state() != State::Open || !m_versionSeen) {
        const Error failure = connectionClosedError();
        handler(Reply{&failure, 0, nullptr});
        return;
    }
    m_pending.emplace(id, std::move(handler));
    queueWrite(packet);
}

bool SftpDriver::congested() const
{
    return pendingWrite() > SendRoom || worker()->sendBacklog();
}

bool SftpDriver::work()
{
    bool progress = false;
    for (auto it = m_transfers.begin(); it != m_transfers.end();) {
        progress = it->second->step() || progress;
        if (it->second->isDone()) {
            it = m_transfers.erase(it);
            progress = true;
        } else {
            ++it;
        }
    }
    return progress;
}

void SftpDriver::addTransfer(std::unique_ptr<SftpTransferLanes> transfer)
{
    transfer->attach(this);
    if (state() != State::Open) {
        transfer->fail(connectionClosedError());
        return;
    }
    const quint64 id = transfer->id();
    m_transfers.emplace(id, std::move(transfer));
}

SftpTransferLanes *SftpDriver::transfer(quint64 id) const
{
    const auto found = m_transfers.find(id);
    return found == m_transfers.end() ? nullptr : found->second.get();
}

// ---- requests -------------------------------------------------------------------------

void SftpDriver::realpath(const QByteArray &path, Completer<Result<QString>> done)
{
    const quint32 id = nextId();
    send(id, Writer(Realpath).u32(id).string(path).finish(),
         valueReply(Name, std::move(done), [](Reader &r) -> std::optional<QString> {
             if (r.u32() < 1)
                 return std::nullopt;
             return codec::WireText::fromBytes(r.string());
         }));
}

void SftpDriver::stat(const QByteArray &path, bool followLinks, Completer<Result<SftpAttributes>> done)
{
    const quint32 id = nextId();
    send(id, Writer(followLinks ? Stat : Lstat).u32(id).string(path).finish(),
         valueReply(Attrs, std::move(done), [](Reader &r) { return std::optional(r.attributes()); }));
}

void SftpDriver::fstat(const QByteArray &handle, Completer<Result<SftpAttributes>> done)
{
    const quint32 id = nextId();
    send(id, Writer(Fstat).u32(id).string(handle).finish(),
         valueReply(Attrs, std::move(done), [](Reader &r) { return std::optional(r.attributes()); }));
}

void SftpDriver::open(const QByteArray &path, quint32 flags, const SftpAttributes &attributes,
                      Completer<Result<QByteArray>> done)
{
    const quint32 id = nextId();
    send(id, Writer(Open).u32(id).string(path).u32(flags).attributes(attributes).finish(),
         valueReply(Handle, std::move(done), [](Reader &r) { return std::optional(r.string()); }));
}

void SftpDriver::closeHandle(const QByteArray &handle, Completer<Result<void>> done)
{
    const quint32 id = nextId();
    send(id, Writer(Close).u32(id).string(handle).finish(),
         [done](const Reply &reply) { done(statusResult(reply)); });
}

void SftpDriver::pathCommand(PacketType type, const QByteArray &path, const QByteArray &second,
                             Completer<Result<void>> done)
{
    const quint32 id = nextId();
    Writer writer(type);
    writer.u32(id).string(path);
    if (type == Rename)
        writer.string(second);
    else if (type == Mkdir)
        writer.attributes({});
    send(id, writer.finish(), [done](const Reply &reply) { done(statusResult(reply)); });
}

void SftpDriver::list(const QByteArray &path, Completer<Result<QList<SftpEntry>>> done)
{
    auto listing = std::make_shared<Listing>();
    listing->done = std::move(done);
    const quint32 id = nextId();
    send(id, Writer(Opendir).u32(id).string(path).finish(), [this, listing](const Reply &reply) {
        if (reply.failure)
            return listing->done(*reply.failure);
        Reader &r = *reply.reader;
        if (reply.type == Status)
            return listing->done(statusError(r));
        if (reply.type != Handle)
            return listing->done(unexpectedReply());
        listing->handle = r.string();
        if (!r.ok())
            return listing->done(unexpectedReply());
        readDirectory(listing);
    });
}

void SftpDriver::readDirectory(std::shared_ptr<Listing> listing)
{
    const quint32 id = nextId();
    send(id, Writer(Readdir).u32(id).string(listing->handle).finish(), [this, listing](const Reply &reply) {
        if (reply.failure)
            return listing->done(*reply.failure);
        Reader &r = *reply.reader;
        std::optional<Error> error;
        if (reply.type == Name) {
            const quint32 count = r.u32();
            for (quint32 i = 0; i < count && r.ok(); ++i) {
                SftpEntry entry;
                // The name exactly as the server's bytes: it addresses the entry later.
                entry.name = codec::WireText::fromBytes(r.string());
                entry.longName = QString::fromUtf8(r.string());
                entry.attributes = r.attributes();
                if (r.ok())
                    listing->entries.append(std::move(entry));
            }
            if (r.ok()) {
                readDirectory(listing);
                return;
            }
            error = unexpectedReply();
        } else if (reply.type == Status) {
            Reader probe = r;
            if (probe.u32() != Eof)
                error = statusError(r);
        } else {
            error = unexpectedReply();
        }
        // The end of the listing (or its failure): the handle is closed either way.
        const quint32 closeId = nextId();
        send(closeId, Writer(Close).u32(closeId).string(listing->handle).finish(),
             [listing, error](const Reply &) {
                 if (error)
                     listing->done(*error);
                 else
                     listing->done(std::move(listing->entries));
             });
    });
}

} // namespace tavrix::sshdetail
