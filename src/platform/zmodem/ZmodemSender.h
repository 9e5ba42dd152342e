#pragma once

#include "platform/zmodem/ZmodemFileInfo.h"
#include "platform/zmodem/ZmodemFrameReader.h"
#include "platform/zmodem/ZmodemFrameWriter.h"
#include "platform/zmodem/ZmodemReceiver.h"

#include <QIODevice>

#include <memory>
#include <vector>

namespace tavrix::zmodem {

// The sending side of a ZMODEM session (the peer runs "rz"). Like Receiver it knows
// neither transport nor time. Files are read from their devices one subpacket at a
// time, from the offset the receiver asks for, and never more than the window ahead of
// what the receiver has acknowledged, so a slow link never makes it queue a file in
// memory. It honours the receiver's buffer size (a ZCRCW at each buffer's end, then a
// wait for its ZACK), its wish for escaped control characters and its CRC-32, goes back
// to any position the receiver asks for with ZRPOS, and answers a ZCRC request with the
// file's CRC.
class Sender {
public:
    struct File {
        FileInfo info;
        std::unique_ptr<QIODevice> source; // open, readable, seekable
    };

    struct Options {
        qsizetype subpacket = 1024;
        qsizetype window = 256 * 1024;     // unacknowledged bytes at most
        qsizetype ackInterval = 32 * 1024; // a ZCRCQ after this many bytes
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void sendToPeer(const QByteArray &bytes) = 0;
        // The receiver is ready; answer with offerFiles(), an empty list ends the session.
        virtual void filesRequested() = 0;
        virtual void fileAccepted(int index, quint32 offset) = 0;
        virtual void fileSkipped(int index) = 0;
        // File bytes going out for the first time (a resend after ZRPOS is not repeated).
        virtual void fileDataSent(QByteArrayView bytes) = 0;
        virtual void fileCompleted(int index) = 0;
        // The file could not be read; the session is cancelled right after.
        virtual void fileReadFailed(int index, const QString &error) = 0;
        // Called once; the sender does nothing more afterwards.
        virtual void sessionEnded(SessionEnd end) = 0;
    };

    enum class State { WaitingReceiver,
                       Requesting,
                       Offering,
                       Sending,
                       EndOfFile,
                       Finishing,
                       Done };

    explicit Sender(Listener &listener);
    Sender(Listener &listener, Options options);

    // Asks a receiver that is already running to announce itself (ZRQINIT).
    void start();
    // Consumes bytes up to the end of the session; see Receiver::feed.
    qsizetype feed(QByteArrayView bytes);
    void offerFiles(std::vector<File> files);
    void cancel();
    void timeout();

    State state() const { return m_state; }
    bool isDone() const { return m_state == State::Done; }
    // Headers and subpackets that passed their CRC; see Receiver::framesReceived.
    quint64 framesReceived() const { return m_frames; }

private:
    void handle(const FrameReader::Event &event);
    void onHeader(const Header &header);
    void onReceiverReady(const Header &header);
    void nextFile();
    void sendOffer();
    void startData(quint32 offset, bool probe = false);
    void resendFrom(quint32 offset);
    void pump();
    void answerCrc(quint32 length);
    void readFailed();
    void sendControl(const QByteArray &frame);
    void end(SessionEnd how);

    Listener &m_listener;
    Options m_options;
    FrameReader m_reader;
    FrameWriter m_writer;
    State m_state = State::WaitingReceiver;
    quint64 m_frames = 0;

    static constexpr qsizetype EscapedWindow = 8 * 1024;

    qsizetype m_window = 0; // what applies to this receiver
    qsizetype m_ackInterval = 0;
    bool m_crc32 = false;
    bool m_fullDuplex = false;
    quint32 m_peerBuffer = 0; // 0: the receiver takes a stream

    std::vector<File> m_files;
    int m_index = -1;
    quint32 m_position = 0;     // next byte to send
    quint32 m_acknowledged = 0; // the receiver's last reported position
    quint32 m_sentBefore = 0;   // bytes of this file already reported as sent
    quint32 m_frameStart = 0;   // where the current ZDATA frame began
    qsizetype m_frameBytes = 0; // data in the current ZDATA frame
    qsizetype m_sinceAckRequest = 0;
    bool m_inFrame = false;
    bool m_waitingAck = false; // a ZCRCW went out; nothing more until its ZACK
    bool m_probe = false;      // after a resend request: one subpacket, then wait for ZACK
    int m_repeats = 0;         // repeated resend requests while the probe is on its way
    QByteArray m_lastControl;  // repeated on ZNAK or timeout
    QByteArray m_chunk;        // the subpacket being read from the file
};

} // namespace tavrix::zmodem
