#pragma once

#include "platform/ssh/io/SftpProtocol.h"
#include "platform/ssh/io/SftpTypes.h"
#include "platform/ssh/io/SshChannelDriver.h"
#include "platform/ssh/io/SshPlumbing.h"

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

namespace tavrix::sshdetail {

class SftpClientEvents;
class SftpDriver;
class SftpTransferLanes;
struct SftpLane;

// Our SFTP version 3 client on a "sftp" subsystem channel, on the I/O thread. libssh's
// own SFTP is blocking and has no pipelined write; this one sends requests without
// waiting and keeps many reads or writes of a transfer in flight, matching answers to
// requests by id.
class SftpDriver final : public ChannelDriver {
public:
    // What a request's handler gets: the reply's type and a reader past the id, or the
    // failure that ended the channel before the reply came.
    struct Reply {
        const Error *failure = nullptr;
        quint8 type = 0;
        sftp::Reader *reader = nullptr;
    };
    using Handler = std::function<void(const Reply &)>;

    SftpDriver(Completer<Result<void>> opened, std::shared_ptr<PostBox<SftpClientEvents>> box);
    // A lane's driver: it tells the lane's transfer when it is ready and when it ends.
    explicit SftpDriver(std::shared_ptr<SftpLane> lane);
    ~SftpDriver() override;

    // Opens a lane's channel on the same connection, as an optional session.
    void openLane(const std::shared_ptr<SftpLane> &lane);

    // Requests; each answers exactly once through its completer.
    void realpath(const QByteArray &path, Completer<Result<QString>> done);
    void stat(const QByteArray &path, bool followLinks, Completer<Result<SftpAttributes>> done);
    void list(const QByteArray &path, Completer<Result<QList<SftpEntry>>> done);
    void open(const QByteArray &path, quint32 flags, const SftpAttributes &attributes,
              Completer<Result<QByteArray>> done);
    void fstat(const QByteArray &handle, Completer<Result<SftpAttributes>> done);
    void closeHandle(const QByteArray &handle, Completer<Result<void>> done);
    // MKDIR, RMDIR, REMOVE (one path) and RENAME (two).
    void pathCommand(sftp::PacketType type, const QByteArray &path, const QByteArray &second,
                     Completer<Result<void>> done);

    void addTransfer(std::unique_ptr<SftpTransferLanes> transfer);
    SftpTransferLanes *transfer(quint64 id) const;

    // For the transfers and their engines.
    quint32 nextId() { return m_nextId++; }
    void send(quint32 id, QByteArray packet, Handler handler);
    // Whether more requests would only queue up behind the ones not yet sent.
    bool congested() const;
    // The data length of one WRITE: the server's own limit where it says one.
    quint32 writeLength() const { return m_writeLength; }
    // The data length of one READ, likewise.
    quint32 readLength() const { return m_readLength; }

    static Error statusError(sftp::Reader &reader);
    static Error unexpectedReply();

protected:
    int openChannel(ssh_channel channel) override;
    int sendRequests(ssh_channel channel) override;
    void opened() override;
    qsizetype readRoom(bool stderrStream, qsizetype held) override;
    void received(const char *data, qsizetype size, bool stderrStream) override;
    char *receiveBuffer(qsizetype size) override;
    bool work() override;
    void ended(const std::optional<Error> &error) override;

private:
    void dispatch(QByteArrayView payload);
    void protocolFailure(const QString &text);
    void askLimits();
    void readDirectory(std::shared_ptr<struct Listing> listing);

    Completer<Result<void>> m_opened;
    std::shared_ptr<PostBox<SftpClientEvents>> m_box;
    std::shared_ptr<SftpLane> m_lane;
    bool m_versionSeen = false;
    quint32 m_nextId = 1;
    quint32 m_writeLength = sftp::DefaultWriteLength;
    quint32 m_readLength = sftp::DefaultReadLength;
    sftp::FrameBuffer m_rx;
    const char *m_prepared = nullptr; // the room receiveBuffer() gave out last
    std::unordered_map<quint32, Handler> m_pending;
    std::map<quint64, std::unique_ptr<SftpTransferLanes>> m_transfers;
};

} // namespace tavrix::sshdetail
