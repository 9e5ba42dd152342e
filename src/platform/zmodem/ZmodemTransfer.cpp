#include "platform/zmodem/ZmodemTransfer.h"

#include "platform/common/LocalNames.h"
#include "platform/zmodem/WithProgress.h"
#include "platform/zmodem/ZmodemFileName.h"
#include "platform/zmodem/ZmodemReceiver.h"
#include "platform/zmodem/ZmodemSender.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>

#include <optional>

namespace tavrix::zmodem {

namespace {

// Received bytes are written in batches of about this size, not subpacket by subpacket.
constexpr qsizetype WriteBatch = 1024 * 1024;

// ZMODEM positions are 32 bits wide.
constexpr qint64 LargestFile = 0xffffffffLL;

QString remoteCancelledText()
{
    return QStringLiteral("ZMODEM: the remote side cancelled the transfer");
}

} // namespace

QString progressLine(const QString &name, qint64 count, qint64 total)
{
    const double share = double(count) / double(total) * 100.0;
    return QStringLiteral("\r\x1b[K") + name + QStringLiteral(": ") + QString::number(share, 'f', 1)
         + u'%';
}

void Transfer::remoteCancelled()
{
    if (m_error.isEmpty())
        m_error = remoteCancelledText();
    m_cancelledByRemote = true;
}

namespace {

// The remote sends ("sz"): each offered file goes into a folder the user picks for it.
class Download final : public Transfer, private Receiver::Listener {
public:
    explicit Download(TransferHost &host)
        : m_host(host)
        , m_receiver(*this)
    {
    }

    qsizetype feed(QByteArrayView bytes) override
    {
        const qsizetype used = m_receiver.feed(bytes);
        if (!m_receiver.isDone() && !writePending())
            m_receiver.cancel();
        showProgress();
        return used;
    }

    void timeout() override { m_receiver.timeout(); }

    void cancel(const QString &reason) override
    {
        if (m_receiver.isDone())
            return;
        fail(reason);
        m_receiver.cancel();
    }

    bool isDone() const override { return m_receiver.isDone(); }
    quint64 framesReceived() const override { return m_receiver.framesReceived(); }
    bool isFinishing() const override { return m_receiver.state() == Receiver::State::Finishing; }

private:
    void sendToPeer(const QByteArray &bytes) override { m_host.writeToShell(bytes); }

    void fileOffered(const FileInfo &info) override
    {
        qCInfo(lcZmodem).noquote() << "offered file" << shownName(info.pathname) << "length"
                                   << (info.length ? QString::number(*info.length) : QStringLiteral("-"))
                                   << "mtime"
                                   << (info.modificationTime ? QString::number(*info.modificationTime)
                                                             : QStringLiteral("-"))
                                   << "mode" << info.mode << "files left"
                                   << info.filesRemaining.value_or(-1) << "bytes left"
                                   << info.bytesRemaining.value_or(-1);
        m_offer = info;
        m_shown = shownName(info.pathname);
        // A name that cannot become a file name is skipped before anyone is asked; one
        // too long for this file system is named in the terminal, so the user knows why.
        if (nameTooLong(info.pathname)) {
            qCWarning(lcZmodem).noquote() << "skipped an offered file whose name is too long here:" << m_shown;
            m_host.writeToTerminal(QStringLiteral("\r\nSkipped ") + m_shown
                                   + QStringLiteral(": the name is longer than %1 bytes").arg(LocalNames::MaxBytes));
            m_receiver.skip();
            return;
        }
        if (!targetPathFor(QStringLiteral("/"), info.pathname)) {
            qCWarning(lcZmodem).noquote() << "skipped an offered file without a usable name:" << m_shown;
            m_receiver.skip();
            return;
        }
        m_host.waitingForUser(true);
        std::weak_ptr<int> alive = m_alive;
        m_host.picker().pickFolder(info, [this, alive](std::optional<QString> folder) {
            if (alive.expired())
                return;
            onFolder(folder);
            m_host.transferChanged();
        });
    }

    void onFolder(const std::optional<QString> &folder)
    {
        m_host.waitingForUser(false);
        if (m_receiver.state() != Receiver::State::Deciding)
            return;
        const std::optional<QString> target = folder ? targetPathFor(*folder, m_offer.pathname)
                                                     : std::nullopt;
        if (!target) {
            m_receiver.skip();
            return;
        }
        // Whatever has the name already, a link included, stays unless the user, told
        // its name, says to replace it.
        std::error_code error;
        const auto existing = std::filesystem::symlink_status(QFile::encodeName(*target).toStdString(), error);
        if (error || existing.type() == std::filesystem::file_type::not_found) {
            receiveInto(*target, false);
            return;
        }
        // A folder is never replaced by a file.
        if (existing.type() == std::filesystem::file_type::directory) {
            cancel(QStringLiteral("ZMODEM: cannot write %1: a folder of that name is there").arg(shownName(*target)));
            return;
        }
        m_host.waitingForUser(true);
        std::weak_ptr<int> alive = m_alive;
        m_host.picker().confirmReplace(*target, [this, alive, target = *target](bool replace) {
            if (alive.expired())
                return;
            m_host.waitingForUser(false);
            if (m_receiver.state() != Receiver::State::Deciding)
                return;
            if (replace)
                receiveInto(target, true);
            else
                m_receiver.skip();
            m_host.transferChanged();
        });
    }

    // The file grows under a name of its own, made new in the chosen folder (never through
    // a link), and takes the target's name at its last byte; until then nothing of the
    // target's name is touched, and a transfer that does not complete leaves nothing.
    void receiveInto(const QString &target, bool replace)
    {
        auto file = std::make_unique<QTemporaryFile>(QFileInfo(target).path()
                                                     + QStringLiteral("/.zmodem-XXXXXX.part"));
        // Made with O_EXCL, so never through a link. The batches are large enough that
        // QFile's buffer is bypassed; a failure shows at the write or at the close.
        if (!file->open()) {
            cancel(QStringLiteral("ZMODEM: cannot write %1: %2").arg(shownName(target), file->errorString()));
            return;
        }
        m_file = std::move(file);
        m_target = target;
        m_replace = replace;
        m_count = 0;
        m_shownCount = 0;
        m_progress.emplace([this](qint64 count) { m_count = count; });
        m_receiver.accept(0);
    }

    bool fileData(QByteArrayView bytes) override
    {
        if (!m_file)
            return false;
        m_pending.append(m_progress->pass(bytes));
        return m_pending.size() < WriteBatch || writePending();
    }

    bool fileCompleted() override
    {
        if (!m_file)
            return false;
        if (!writePending())
            return false;
        m_file->close();
        if (m_file->error() != QFileDevice::NoError) {
            fail(QStringLiteral("ZMODEM: cannot write %1: %2").arg(shownName(m_target), m_file->errorString()));
            m_file.reset();
            return false;
        }
        // A temporary file is readable by its owner alone; a received one as any new file.
        m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                               | QFileDevice::ReadOther);
        const QString error = moveIntoPlace(m_file->fileName(), m_target, m_replace);
        if (!error.isEmpty()) {
            fail(QStringLiteral("ZMODEM: cannot write %1: %2").arg(shownName(m_target), error));
            m_file.reset();
            return false;
        }
        m_file->setAutoRemove(false);
        m_file.reset();
        showProgress();
        m_host.writeToTerminal(QStringLiteral("\r\nReceived ") + m_shown);
        m_progress.reset();
        return true;
    }

    // Renames the finished file to its name. Without leave to replace, an entry that
    // appeared meanwhile is kept: a hard link cannot be made over it.
    static QString moveIntoPlace(const QString &from, const QString &to, bool replace)
    {
        const std::filesystem::path source = QFile::encodeName(from).toStdString();
        const std::filesystem::path target = QFile::encodeName(to).toStdString();
        std::error_code error;
        if (replace) {
            std::filesystem::rename(source, target, error);
            return error ? QString::fromStdString(error.message()) : QString();
        }
        std::filesystem::create_hard_link(source, target, error);
        if (!error) {
            std::filesystem::remove(source, error);
            return QString();
        }
        if (error == std::errc::file_exists)
            return QStringLiteral("it exists now");
        // A file system without hard links.
        std::error_code statusError;
        if (std::filesystem::symlink_status(target, statusError).type() != std::filesystem::file_type::not_found)
            return QStringLiteral("it exists now");
        error.clear();
        std::filesystem::rename(source, target, error);
        return error ? QString::fromStdString(error.message()) : QString();
    }

    void sessionEnded(SessionEnd end) override
    {
        if (end == SessionEnd::RemoteCancelled)
            remoteCancelled();
        else if (end == SessionEnd::Completed && m_file)
            fail(QStringLiteral("ZMODEM: the transfer ended before %1 was complete").arg(m_shown));
        // The temporary file of an incomplete transfer goes with it.
        m_file.reset();
        m_pending.clear();
    }

    bool writePending()
    {
        if (m_pending.isEmpty() || !m_file)
            return true;
        const qint64 written = m_file->write(m_pending);
        if (written != m_pending.size()) {
            fail(QStringLiteral("ZMODEM: cannot write %1: %2").arg(shownName(m_target), m_file->errorString()));
            m_pending.clear();
            return false;
        }
        m_pending.clear();
        return true;
    }

    // One progress line per batch of output at most, and only for files with a length.
    void showProgress()
    {
        if (!m_progress || m_count == m_shownCount || !m_offer.length || *m_offer.length <= 0)
            return;
        m_shownCount = m_count;
        m_host.writeToTerminal(progressLine(m_shown, m_count, *m_offer.length));
    }

    TransferHost &m_host;
    Receiver m_receiver;
    FileInfo m_offer;
    QString m_shown; // the offered name with its controls escaped
    std::unique_ptr<QTemporaryFile> m_file;
    QString m_target;
    bool m_replace = false;
    QByteArray m_pending;
    std::optional<WithProgress> m_progress;
    qint64 m_count = 0;
    qint64 m_shownCount = 0;
};

// The remote receives ("rz"): the user picks one local file to send.
class Upload final : public Transfer, private Sender::Listener {
public:
    explicit Upload(TransferHost &host)
        : m_host(host)
        , m_sender(*this, linkOptions())
    {
    }

    // A terminal tab's link is an SSH channel: reliable, but with a round trip of the
    // network and of both programs' event loops. A quarter of a MiB unacknowledged held an
    // upload to that per round trip; this window keeps a long fast link busy. Memory stays
    // bounded by it, as the channel queues at most what the window lets out.
    static Sender::Options linkOptions()
    {
        Sender::Options options;
        options.window = TabUploadWindow;
        options.ackInterval = 64 << 10;
        return options;
    }

    qsizetype feed(QByteArrayView bytes) override
    {
        const qsizetype used = m_sender.feed(bytes);
        showProgress();
        return used;
    }

    void timeout() override { m_sender.timeout(); }

    void cancel(const QString &reason) override
    {
        if (m_sender.isDone())
            return;
        fail(reason);
        m_sender.cancel();
    }

    bool isDone() const override { return m_sender.isDone(); }
    quint64 framesReceived() const override { return m_sender.framesReceived(); }
    bool isFinishing() const override { return false; }

private:
    void sendToPeer(const QByteArray &bytes) override { m_host.writeToShell(bytes); }

    void filesRequested() override
    {
        m_host.waitingForUser(true);
        std::weak_ptr<int> alive = m_alive;
        m_host.picker().pickFile([this, alive](std::optional<QString> path) {
            if (alive.expired())
                return;
            onFile(path);
            m_host.transferChanged();
        });
    }

    void onFile(const std::optional<QString> &path)
    {
        m_host.waitingForUser(false);
        if (m_sender.state() != Sender::State::Requesting)
            return;
        if (!path) {
            m_sender.offerFiles({});
            return;
        }
        auto file = std::make_unique<QFile>(*path);
        m_name = QFileInfo(*path).fileName();
        if (!file->open(QIODevice::ReadOnly)) {
            cancel(QStringLiteral("ZMODEM: cannot read %1: %2").arg(*path, file->errorString()));
            return;
        }
        m_size = file->size();
        if (m_size > LargestFile) {
            cancel(QStringLiteral("ZMODEM: %1 is larger than ZMODEM can send (4 GiB)").arg(m_name));
            return;
        }
        FileInfo info;
        info.pathname = m_name;
        info.length = m_size;
        info.mode = QStringLiteral("100644");
        info.filesRemaining = 1;
        info.bytesRemaining = m_size;
        std::vector<Sender::File> files;
        files.push_back(Sender::File{info, std::move(file)});
        m_sender.offerFiles(std::move(files));
    }

    void fileAccepted(int, quint32 offset) override
    {
        qCInfo(lcZmodem).noquote() << "receiver accepted" << m_name << "from" << offset;
        m_count = 0;
        m_shownCount = 0;
        m_progress.emplace([this](qint64 count) { m_count = count; });
    }

    void fileSkipped(int) override
    {
        m_host.writeToTerminal(QStringLiteral("\r\nRejected ") + m_name);
    }

    void fileDataSent(QByteArrayView bytes) override
    {
        if (m_progress)
            m_progress->pass(bytes);
    }

    void fileCompleted(int) override
    {
        showProgress();
        m_progress.reset();
    }

    void fileReadFailed(int, const QString &error) override
    {
        fail(QStringLiteral("ZMODEM: cannot read %1: %2").arg(m_name, error));
    }

    void sessionEnded(SessionEnd end) override
    {
        if (end == SessionEnd::RemoteCancelled)
            remoteCancelled();
    }

    void showProgress()
    {
        if (!m_progress || m_count == m_shownCount || m_size <= 0)
            return;
        m_shownCount = m_count;
        m_host.writeToTerminal(progressLine(m_name, m_count, m_size));
    }

    TransferHost &m_host;
    Sender m_sender;
    QString m_name;
    qint64 m_size = 0;
    std::optional<WithProgress> m_progress;
    qint64 m_count = 0;
    qint64 m_shownCount = 0;
};

} // namespace

std::unique_ptr<Transfer> makeDownload(TransferHost &host)
{
    return std::make_unique<Download>(host);
}

std::unique_ptr<Transfer> makeUpload(TransferHost &host)
{
    return std::make_unique<Upload>(host);
}

} // namespace tavrix::zmodem
