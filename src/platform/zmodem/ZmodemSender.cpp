#include "platform/zmodem/ZmodemSender.h"

namespace tavrix::zmodem {

Sender::Sender(Listener &listener)
    : Sender(listener, Options{})
{
}

Sender::Sender(Listener &listener, Options options)
    : m_listener(listener)
    , m_options(options)
{
    m_options.subpacket = std::clamp<qsizetype>(m_options.subpacket, 64, FrameReader::MaxSubpacket);
    m_options.window = std::max(m_options.window, m_options.subpacket);
    m_options.ackInterval = std::clamp(m_options.ackInterval, m_options.subpacket, m_options.window);
    m_window = m_options.window;
    m_ackInterval = m_options.ackInterval;
}

void Sender::start()
{
    if (m_state == State::WaitingReceiver)
        sendControl(m_writer.hexHeader(Header::at(ZRQINIT, 0)));
}

qsizetype Sender::feed(QByteArrayView bytes)
{
    qsizetype pos = 0;
    while (pos < bytes.size() && m_state != State::Done) {
        const auto event = m_reader.next(bytes, pos);
        if (!event)
            break;
        handle(*event);
    }
    return pos;
}

void Sender::handle(const FrameReader::Event &event)
{
    if (event.type == FrameReader::EventType::Header || event.type == FrameReader::EventType::Data)
        ++m_frames;
    switch (event.type) {
    case FrameReader::EventType::Cancel:
        qCInfo(lcZmodem) << "receiver cancelled the session";
        end(SessionEnd::RemoteCancelled);
        break;
    case FrameReader::EventType::Header:
        onHeader(event.header);
        break;
    case FrameReader::EventType::BadHeader:
        // The receiver repeats what matters; a damaged answer is not worth guessing at.
        break;
    case FrameReader::EventType::Data:
    case FrameReader::EventType::BadData:
        break;
    }
}

void Sender::onHeader(const Header &header)
{
    switch (header.type) {
    case ZRINIT:
        onReceiverReady(header);
        break;
    case ZRPOS:
        if (m_state == State::Offering) {
            const QIODevice &source = *m_files[m_index].source;
            if (!source.isSequential() && header.position() > source.size())
                break;
            m_listener.fileAccepted(m_index, header.position());
            if (m_state == State::Offering)
                startData(header.position());
        } else if (m_state == State::Sending || m_state == State::EndOfFile) {
            resendFrom(header.position());
        }
        break;
    case ZACK:
        if (m_state != State::Sending)
            break;
        if (header.position() <= m_position && header.position() > m_acknowledged)
            m_acknowledged = header.position();
        if (m_waitingAck && header.position() == m_position) {
            m_waitingAck = false;
            startData(m_position);
        } else {
            pump();
        }
        break;
    case ZSKIP:
        if (m_state == State::Offering || m_state == State::Sending
            || m_state == State::EndOfFile) {
            m_listener.fileSkipped(m_index);
            if (m_state != State::Done)
                nextFile();
        }
        break;
    case ZCRC:
        if (m_state == State::Offering)
            answerCrc(header.position());
        break;
    case ZNAK:
        if (m_state == State::Offering || m_state == State::EndOfFile
            || m_state == State::Finishing || m_state == State::WaitingReceiver)
            m_listener.sendToPeer(m_lastControl);
        break;
    case ZFIN:
        if (m_state == State::Finishing) {
            m_listener.sendToPeer(QByteArrayLiteral("OO"));
            end(SessionEnd::Completed);
        } else {
            qCInfo(lcZmodem) << "receiver ended the session early";
            end(SessionEnd::RemoteCancelled);
        }
        break;
    case ZABORT:
    case ZFERR:
    case ZCAN:
        qCInfo(lcZmodem) << "receiver aborted the session with frame" << header.type;
        end(SessionEnd::RemoteCancelled);
        break;
    case ZCHALLENGE: {
        Header answer = header;
        answer.type = ZACK;
        m_listener.sendToPeer(m_writer.hexHeader(answer));
        break;
    }
    default:
        break;
    }
}

void Sender::onReceiverReady(const Header &header)
{
    const quint8 flags = header.bytes[ZF0];
    m_crc32 = flags & CANFC32;
    m_fullDuplex = (flags & CANFDX) && (flags & CANOVIO);
    m_peerBuffer = quint32(header.bytes[0]) | quint32(header.bytes[1]) << 8;
    m_writer.setEscapeControl(flags & ESCCTL);
    // After damage the receiver must wade through everything still on the way before it
    // finds our answer, and it gives up after a number of failed headers. With every
    // control character escaped, data is full of what looks like a header start to it
    // ("*", ZDLE, "A" to "C" is just "*" and a byte below 4), so less may be on the way.
    m_window = m_options.window;
    m_ackInterval = m_options.ackInterval;
    if (flags & ESCCTL) {
        m_window = std::clamp<qsizetype>(m_window, m_options.subpacket, EscapedWindow);
        m_ackInterval = std::clamp<qsizetype>(m_ackInterval, m_options.subpacket, m_window / 4);
    }

    switch (m_state) {
    case State::WaitingReceiver:
        m_state = State::Requesting;
        m_listener.filesRequested();
        break;
    case State::Offering:
        // The receiver is still waiting: our offer did not reach it.
        sendOffer();
        break;
    case State::EndOfFile:
        m_listener.fileCompleted(m_index);
        if (m_state != State::Done)
            nextFile();
        break;
    default:
        break;
    }
}

void Sender::offerFiles(std::vector<File> files)
{
    if (m_state != State::Requesting)
        return;
    m_files = std::move(files);
    m_index = -1;
    nextFile();
}

void Sender::nextFile()
{
    if (m_index >= 0 && m_index < int(m_files.size()))
        m_files[m_index].source.reset();
    ++m_index;
    m_inFrame = false;
    m_waitingAck = false;
    if (m_index >= int(m_files.size())) {
        m_state = State::Finishing;
        sendControl(m_writer.hexHeader(Header::at(ZFIN, 0)));
        return;
    }
    sendOffer();
}

void Sender::sendOffer()
{
    m_state = State::Offering;
    QByteArray frame;
    m_writer.appendBinaryHeader(frame, Header::at(ZFILE, 0), m_crc32);
    m_writer.appendSubpacket(frame, m_files[m_index].info.serialize(), ZCRCW, m_crc32);
    sendControl(frame);
}

// After damage the receiver skips what is still on the way until it finds a new ZDATA,
// and while it skips it may repeat its ZRPOS. Each answer is a ZDATA with a single
// subpacket that asks for a ZACK; streaming resumes only once it came. Requests for a
// position below what the receiver already acknowledged are stale, and repeats of the
// request being answered are only answered now and then (in case the receiver threw
// our answer away), since every extra ZDATA the receiver meets later costs it a resync.
void Sender::resendFrom(quint32 offset)
{
    const QIODevice &source = *m_files[m_index].source;
    if (offset < m_acknowledged || (!source.isSequential() && offset > source.size()))
        return;
    if (m_probe && m_waitingAck && offset == m_frameStart) {
        if (++m_repeats % 8 != 0)
            return;
    } else {
        m_repeats = 0;
    }
    startData(offset, true);
}

void Sender::startData(quint32 offset, bool probe)
{
    QIODevice &source = *m_files[m_index].source;
    if (!source.seek(offset)) {
        readFailed();
        return;
    }
    QByteArray out;
    // A frame still open at the receiver is closed before the new one starts.
    if (m_inFrame)
        m_writer.appendSubpacket(out, {}, ZCRCE, m_crc32);
    if (m_state == State::Offering)
        m_sentBefore = offset;
    m_state = State::Sending;
    m_position = offset;
    m_acknowledged = offset;
    m_frameStart = offset;
    m_frameBytes = 0;
    m_sinceAckRequest = 0;
    m_waitingAck = false;
    m_probe = probe;
    m_writer.appendBinaryHeader(out, Header::at(ZDATA, offset), m_crc32);
    m_inFrame = true;
    m_listener.sendToPeer(out);
    pump();
}

void Sender::pump()
{
    if (m_state != State::Sending || m_waitingAck)
        return;
    QIODevice &source = *m_files[m_index].source;
    QByteArray out;
    while (qint64(m_position) - qint64(m_acknowledged) < m_window) {
        qsizetype want = m_options.subpacket;
        if (m_peerBuffer > 0)
            want = std::min<qsizetype>(want, qsizetype(m_peerBuffer) - m_frameBytes);
        // One buffer for every subpacket read; what goes out is the escaped copy in out.
        m_chunk.resize(want);
        const qint64 got = source.read(m_chunk.data(), want);
        if (got < 0) {
            if (!out.isEmpty())
                m_listener.sendToPeer(out);
            readFailed();
            return;
        }
        const QByteArrayView chunk(m_chunk.constData(), got);
        const bool atEnd = got < want || source.atEnd();

        FrameEnd frameEnd = ZCRCG;
        m_frameBytes += got;
        m_sinceAckRequest += got;
        if (atEnd)
            frameEnd = ZCRCE;
        else if ((m_peerBuffer > 0 && m_frameBytes >= qsizetype(m_peerBuffer)) || !m_fullDuplex
                 || m_probe)
            frameEnd = ZCRCW;
        else if (m_sinceAckRequest >= m_ackInterval)
            frameEnd = ZCRCQ;
        if (frameEnd == ZCRCQ)
            m_sinceAckRequest = 0;

        m_writer.appendSubpacket(out, chunk, frameEnd, m_crc32);
        m_position += quint32(got);
        if (m_position > m_sentBefore) {
            const qsizetype fresh = std::min<qsizetype>(got, m_position - m_sentBefore);
            m_sentBefore = m_position;
            m_listener.fileDataSent(chunk.last(fresh));
            if (m_state != State::Sending)
                return;
        }

        if (frameEnd == ZCRCE) {
            m_inFrame = false;
            m_state = State::EndOfFile;
            QByteArray eof;
            m_writer.appendBinaryHeader(eof, Header::at(ZEOF, m_position), m_crc32);
            m_lastControl = eof;
            out.append(eof);
            break;
        }
        if (frameEnd == ZCRCW) {
            m_inFrame = false;
            m_waitingAck = true;
            break;
        }
    }
    if (!out.isEmpty())
        m_listener.sendToPeer(out);
}

void Sender::answerCrc(quint32 length)
{
    QIODevice &source = *m_files[m_index].source;
    if (!source.seek(0)) {
        readFailed();
        return;
    }
    quint32 crc = 0;
    qint64 left = length == 0 ? std::numeric_limits<qint64>::max() : qint64(length);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    while (left > 0) {
        const qint64 got = source.read(buffer.data(), std::min<qint64>(left, buffer.size()));
        if (got < 0) {
            readFailed();
            return;
        }
        if (got == 0)
            break;
        crc = crc32(QByteArrayView(buffer.constData(), got), crc);
        left -= got;
    }
    m_listener.sendToPeer(m_writer.hexHeader(Header::at(ZCRC, crc)));
}

void Sender::readFailed()
{
    m_listener.fileReadFailed(m_index, m_files[m_index].source->errorString());
    cancel();
}

void Sender::sendControl(const QByteArray &frame)
{
    m_lastControl = frame;
    m_listener.sendToPeer(frame);
}

void Sender::cancel()
{
    if (m_state == State::Done)
        return;
    m_listener.sendToPeer(cancelSequence());
    end(SessionEnd::LocalCancelled);
}

void Sender::timeout()
{
    switch (m_state) {
    case State::WaitingReceiver:
    case State::Offering:
    case State::EndOfFile:
        m_listener.sendToPeer(m_lastControl);
        break;
    case State::Sending:
        // We wait for a ZACK (after a ZCRCW, or with the window full) that is not coming:
        // it was lost, or our last frame was. Nothing else would ever move the session
        // on, since the receiver, having sent its last word, is waiting for us. Start
        // again from the last position it confirmed; if it holds more, its ZRPOS says so.
        if (m_waitingAck || qint64(m_position) - qint64(m_acknowledged) >= m_window)
            startData(m_acknowledged, true);
        break;
    case State::Finishing:
        end(SessionEnd::Completed);
        break;
    case State::Requesting:
    case State::Done:
        break;
    }
}

void Sender::end(SessionEnd how)
{
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    m_listener.sessionEnded(how);
}

} // namespace tavrix::zmodem
