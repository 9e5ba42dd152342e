#pragma once

#include "platform/zmodem/ZmodemFilePicker.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace tavrix::zmodem {

// What a transfer needs from the terminal it runs in.
class TransferHost {
public:
    virtual ~TransferHost() = default;
    virtual void writeToShell(const QByteArray &bytes) = 0;
    // Progress and result lines, written straight into the terminal.
    virtual void writeToTerminal(const QString &text) = 0;
    virtual ZmodemFilePicker &picker() = 0;
    // A question to the user is open: the remote waits meanwhile, and that is no stall.
    virtual void waitingForUser(bool waiting) = 0;
    // Something happened outside feed(), timeout() and cancel() (an answer of the user).
    virtual void transferChanged() = 0;
};

// One ZMODEM session as the terminal sees it: the application's side of a download
// (remote "sz") or an upload (remote "rz"). It asks the user through the host's picker,
// writes or reads the local file, and writes the progress and result lines; the
// protocol itself is Receiver's or Sender's.
class Transfer {
public:
    virtual ~Transfer() = default;

    // Takes the remote's bytes up to the end of the session and returns how many.
    virtual qsizetype feed(QByteArrayView bytes) = 0;
    // The remote has been quiet for a while.
    virtual void timeout() = 0;
    // Gives up for the reason given: the remote is told to stop (cancel sequence).
    virtual void cancel(const QString &reason) = 0;

    virtual bool isDone() const = 0;
    // Frames of the remote that passed their CRC so far.
    virtual quint64 framesReceived() const = 0;
    // The last exchange is done and only the remote's closing bytes are awaited.
    virtual bool isFinishing() const = 0;

    // After the end: the one line to tell the user (empty when all went well), and
    // whether we stopped it while the remote may still have been sending.
    const QString &error() const { return m_error; }
    bool stoppedByUs() const { return m_stoppedByUs; }
    bool cancelledByRemote() const { return m_cancelledByRemote; }

protected:
    void fail(const QString &reason)
    {
        if (m_error.isEmpty())
            m_error = reason;
        m_stoppedByUs = true;
    }
    void remoteCancelled();

    // Guards the answers of the picker, which may arrive after this object is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

private:
    QString m_error;
    bool m_stoppedByUs = false;
    bool m_cancelledByRemote = false;
};

// The most bytes an upload keeps unacknowledged on a terminal tab's link.
inline constexpr qsizetype TabUploadWindow = qsizetype(1) << 20;

std::unique_ptr<Transfer> makeDownload(TransferHost &host);
std::unique_ptr<Transfer> makeUpload(TransferHost &host);

// "\r", erase to the end of the line, the name, ": " and the share with one decimal.
QString progressLine(const QString &name, qint64 count, qint64 total);

} // namespace tavrix::zmodem
