#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SftpTypes.h"
#include "platform/ssh/io/SshEvents.h"
#include "platform/ssh/io/SshPlumbing.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class QIODevice;

namespace tavrix {

class SftpFile;
class SftpTransfer;

namespace sshdetail {
class ChannelDriver;
class SftpDriver;
class SftpTransferLanes;
class SessionWorker;
struct SessionLink;
struct TransferProgress;
} // namespace sshdetail

// An SFTP version 3 session over one channel of an SshConnection, used on the UI thread
// (made by SshConnection::openSftp). Paths are wire texts (codec::WireText): the names a
// listing gives hold the server's bytes, which go back unchanged, and any other text is
// UTF-8 on the wire; a relative path is read by the server against the login folder. Every call returns a task; calls made
// after the channel has closed fail.
class SftpClient : public QObject, private sshdetail::SftpClientEvents {
    Q_OBJECT
public:
    ~SftpClient() override;

    bool isOpen() const { return m_open; }

    QCoro::Task<Result<QString>> realpath(QString path);
    QCoro::Task<Result<SftpAttributes>> stat(QString path);
    QCoro::Task<Result<SftpAttributes>> lstat(QString path);
    // Every entry of a directory in the server's order, "." and ".." included.
    QCoro::Task<Result<QList<SftpEntry>>> list(QString path);
    QCoro::Task<Result<std::unique_ptr<SftpFile>>> open(QString path, SftpOpenFlags flags,
                                                        std::optional<quint32> permissions = {});
    QCoro::Task<Result<void>> mkdir(QString path);
    QCoro::Task<Result<void>> rmdir(QString path);
    QCoro::Task<Result<void>> remove(QString path);
    QCoro::Task<Result<void>> rename(QString from, QString to);

Q_SIGNALS:
    // The channel closed (by the server or with the connection).
    void closed();

private:
    friend class SshConnection;
    friend class SftpFile;
    explicit SftpClient(std::shared_ptr<sshdetail::SessionLink> link);
    std::unique_ptr<sshdetail::ChannelDriver> makeDriver(sshdetail::Completer<Result<void>> opened);
    // What the I/O thread tells the client.
    void onClosed() override;

    std::shared_ptr<sshdetail::SessionLink> m_link;
    std::shared_ptr<sshdetail::PostBox<sshdetail::SftpClientEvents>> m_box;
    quint64 m_id = 0;
    bool m_open = true;
};

// An open remote file. Its handle is closed by close(), by the transfer it is handed to
// (when that ends) or, without waiting, when the object is destroyed.
class SftpFile {
public:
    ~SftpFile();
    SftpFile(const SftpFile &) = delete;
    SftpFile &operator=(const SftpFile &) = delete;

    bool isOpen() const { return !m_handle.isEmpty(); }
    const QString &path() const { return m_path; }

    QCoro::Task<Result<SftpAttributes>> fstat();
    QCoro::Task<Result<void>> close();

    // Streams the file from offset into sink (opened write-only when it is not open) on
    // the I/O thread, with several reads in flight. The sink must have no parent: it
    // moves to the I/O thread and is closed and deleted there. The handle passes to the
    // transfer, which closes it when it ends.
    std::unique_ptr<SftpTransfer> download(std::unique_ptr<QIODevice> sink, quint64 offset = 0);
    // Streams source (opened read-only when it is not open) into the file from offset,
    // with several writes in flight; a large one from a file into a file not opened for
    // appending also writes through a second channel of its own. The same rules hold.
    std::unique_ptr<SftpTransfer> upload(std::unique_ptr<QIODevice> source, quint64 offset = 0);

private:
    friend class SftpClient;
    SftpFile(std::shared_ptr<sshdetail::SessionLink> link, quint64 channelId, QString path,
             QByteArray handle, SftpOpenFlags flags);
    std::unique_ptr<SftpTransfer> startTransfer(bool upload, std::unique_ptr<QIODevice> device,
                                                quint64 offset);

    std::shared_ptr<sshdetail::SessionLink> m_link;
    quint64 m_channelId;
    QString m_path;
    QByteArray m_handle;
    SftpOpenFlags m_flags;
};

// One streamed transfer (SftpFile::download or upload) as the UI thread sees it.
// transferred() counts the bytes written to the sink, or for an upload the bytes the
// server has acknowledged. Destroying a running transfer aborts it.
class SftpTransfer : public QObject, private sshdetail::SftpTransferEvents {
    Q_OBJECT
public:
    ~SftpTransfer() override;

    qint64 transferred() const { return m_transferred; }
    bool isFinished() const { return m_result.has_value(); }
    bool isPaused() const { return m_paused; }
    // After finished(): the bytes moved, or why the transfer failed ("aborted" after abort()).
    const std::optional<Result<qint64>> &result() const { return m_result; }

    // No new requests go out; those in flight complete.
    void pause();
    void resume();
    // Stops, lets the requests in flight finish, closes the handle and then finishes.
    void abort();

    // Completes when the transfer has finished, with result().
    QCoro::Task<Result<qint64>> wait();

Q_SIGNALS:
    void progress(qint64 transferred);
    void finished();

private:
    friend class SftpFile;
    SftpTransfer(std::shared_ptr<sshdetail::SessionLink> link, quint64 channelId, quint64 id);
    template<typename F>
    void postToEngine(F job);
    // What the I/O thread tells the transfer.
    void onProgress() override;
    void onFinished(const Result<qint64> &result) override;

    std::shared_ptr<sshdetail::SessionLink> m_link;
    std::shared_ptr<sshdetail::PostBox<sshdetail::SftpTransferEvents>> m_box;
    std::shared_ptr<sshdetail::TransferProgress> m_progress;
    quint64 m_channelId;
    quint64 m_id;
    qint64 m_transferred = 0;
    bool m_paused = false;
    std::optional<Result<qint64>> m_result;
    QList<sshdetail::Completer<Result<qint64>>> m_waiters;
};

} // namespace tavrix
