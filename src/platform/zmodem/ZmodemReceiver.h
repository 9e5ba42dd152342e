#pragma once

#include "platform/zmodem/ZmodemFileInfo.h"
#include "platform/zmodem/ZmodemFrameReader.h"
#include "platform/zmodem/ZmodemFrameWriter.h"

#include <QString>

namespace tavrix::zmodem {

// How a session ended.
enum class SessionEnd {
    Completed,       // ZFIN exchanged
    RemoteCancelled, // the peer sent CAN, ZABORT or ZFERR
    LocalCancelled,  // cancel() was called, or a listener could not store or read a file
};

// The receiving side of a ZMODEM session (the peer runs "sz"). It knows neither
// transport nor time: feed() it what the peer sends, and it answers through the
// listener; whoever drives it calls timeout() when the peer has been quiet for a while
// and cancel() to give up. Files are handed out subpacket by subpacket as they pass
// their CRC, so nothing holds a whole file. It advertises full duplex, overlapped I/O
// and 32-bit CRCs with no buffer limit, asks for a resend (ZRPOS) from the last good
// byte after any damage, and escapes every control character once the sender asks for
// it in ZSINIT.
class Receiver {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void sendToPeer(const QByteArray &bytes) = 0;
        // A file is offered; answer later (or at once) with accept() or skip().
        virtual void fileOffered(const FileInfo &info) = 0;
        // The next verified bytes of the accepted file. false: they could not be
        // stored, and the session is cancelled.
        virtual bool fileData(QByteArrayView bytes) = 0;
        // The sender's ZEOF matched every byte received. false: the file could not be
        // finished, and the session is cancelled.
        virtual bool fileCompleted() = 0;
        // Called once; the receiver does nothing more afterwards.
        virtual void sessionEnded(SessionEnd end) = 0;
    };

    enum class State { Waiting,
                       Deciding,
                       Receiving,
                       Finishing,
                       Done };

    explicit Receiver(Listener &listener);

    // Consumes bytes up to the end of the session and returns how many it took: once
    // the session is over, the rest belongs to whatever follows it (the shell).
    qsizetype feed(QByteArrayView bytes);

    void accept(quint32 offset = 0);
    void skip();
    // Gives up: interrupts the sender and sends the cancel sequence.
    void cancel();
    // The peer has been quiet: repeat what it may have missed.
    void timeout();

    State state() const { return m_state; }
    bool isDone() const { return m_state == State::Done; }
    // Bytes of the current file received so far.
    quint32 offset() const { return m_offset; }
    // Headers and subpackets that passed their CRC: signs that a peer is still there.
    quint64 framesReceived() const { return m_frames; }

private:
    void handle(const FrameReader::Event &event);
    void onHeader(const Header &header);
    void onData(const FrameReader::Event &event);
    void onDamage();
    void sendHex(const Header &header);
    void requestResend();
    void finishFile();
    void end(SessionEnd how);

    Listener &m_listener;
    FrameReader m_reader;
    FrameWriter m_writer;
    State m_state = State::Waiting;
    QByteArray m_attention; // the sender's interrupt string from ZSINIT
    quint32 m_offset = 0;
    bool m_syncing = false; // after a ZRPOS: data is dropped until a ZDATA at m_offset
    bool m_inFrame = false; // inside a ZDATA frame whose data is wanted
    int m_finishBytes = 0;  // "O" characters seen after ZFIN
    quint64 m_frames = 0;
};

} // namespace tavrix::zmodem
