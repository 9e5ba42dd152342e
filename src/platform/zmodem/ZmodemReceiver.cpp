#include "platform/zmodem/ZmodemReceiver.h"

namespace tavrix::zmodem {

namespace {

// The most an attention string may hold, its NUL included.
constexpr qsizetype MaxAttention = 32;

Header readyHeader()
{
    // Buffer size 0 (ZP0, ZP1): the sender may stream without pause.
    return Header::withFlags(ZRINIT, CANFDX | CANOVIO | CANFC32);
}

bool isLineEnd(quint8 c)
{
    const quint8 low = c & 0x7f;
    return low == '\r' || low == '\n' || low == XON;
}

} // namespace

Receiver::Receiver(Listener &listener)
    : m_listener(listener)
{
}

qsizetype Receiver::feed(QByteArrayView bytes)
{
    qsizetype pos = 0;
    while (pos < bytes.size() && m_state != State::Done) {
        if (m_state == State::Finishing) {
            // After ZFIN the sender says "OO" and exits; what follows is the shell's.
            const quint8 c = quint8(bytes[pos]);
            if (c == 'O') {
                ++pos;
                if (++m_finishBytes == 2)
                    end(SessionEnd::Completed);
            } else if (m_finishBytes == 0 && isLineEnd(c)) {
                ++pos;
            } else {
                end(SessionEnd::Completed);
            }
            continue;
        }
        const auto event = m_reader.next(bytes, pos);
        if (!event)
            break;
        handle(*event);
    }
    return pos;
}

void Receiver::handle(const FrameReader::Event &event)
{
    if (event.type == FrameReader::EventType::Header || event.type == FrameReader::EventType::Data)
        ++m_frames;
    switch (event.type) {
    case FrameReader::EventType::Cancel:
        qCInfo(lcZmodem) << "sender cancelled the session";
        end(SessionEnd::RemoteCancelled);
        break;
    case FrameReader::EventType::Header:
        onHeader(event.header);
        break;
    case FrameReader::EventType::Data:
        onData(event);
        break;
    case FrameReader::EventType::BadHeader:
        onDamage();
        break;
    case FrameReader::EventType::BadData:
        if (event.header.type == ZDATA)
            onDamage();
        else if (event.header.type == ZFILE || event.header.type == ZSINIT)
            sendHex(Header::at(ZNAK, 0));
        break;
    }
}

void Receiver::onHeader(const Header &header)
{
    switch (header.type) {
    case ZRQINIT:
        if (m_state == State::Waiting)
            sendHex(readyHeader());
        break;
    case ZDATA:
        if (m_state != State::Receiving)
            break;
        if (header.position() == m_offset) {
            m_syncing = false;
            m_inFrame = true;
        } else {
            m_inFrame = false;
            // Frames sent before the sender saw our last ZRPOS are stale, not new damage.
            if (!m_syncing)
                requestResend();
        }
        break;
    case ZEOF:
        if (m_state == State::Receiving) {
            if (header.position() == m_offset)
                finishFile();
            else if (!m_syncing)
                requestResend();
        } else if (m_state == State::Waiting) {
            // Our ZRINIT after the last ZEOF went astray.
            sendHex(readyHeader());
        }
        break;
    case ZFIN:
        m_inFrame = false;
        sendHex(Header::at(ZFIN, 0));
        m_state = State::Finishing;
        m_finishBytes = 0;
        break;
    case ZABORT:
    case ZFERR:
    case ZCAN:
        qCInfo(lcZmodem) << "sender aborted the session with frame" << header.type;
        end(SessionEnd::RemoteCancelled);
        break;
    case ZCHALLENGE: {
        Header answer = header;
        answer.type = ZACK;
        sendHex(answer);
        break;
    }
    case ZFREECNT:
        // 0: no known limit.
        sendHex(Header::at(ZACK, 0));
        break;
    default:
        break;
    }
}

void Receiver::onData(const FrameReader::Event &event)
{
    switch (event.header.type) {
    case ZSINIT: {
        const qsizetype nul = event.data.indexOf('\0');
        QByteArrayView attention = nul < 0 ? event.data : event.data.first(nul);
        attention = attention.first(std::min(attention.size(), MaxAttention - 1));
        m_attention.clear();
        // 0xdd (break) and 0xde (pause) are instructions, not bytes to send.
        for (const char c : attention) {
            if (quint8(c) != 0xdd && quint8(c) != 0xde)
                m_attention.append(c);
        }
        m_writer.setEscapeControl(event.header.bytes[ZF0] & TESCCTL);
        sendHex(Header::at(ZACK, 1));
        break;
    }
    case ZFILE:
        if (m_state == State::Waiting) {
            m_state = State::Deciding;
            m_listener.fileOffered(FileInfo::parse(event.data));
        } else if (m_state == State::Receiving && !m_inFrame) {
            // The sender repeats its offer: our ZRPOS did not reach it.
            sendHex(Header::at(ZRPOS, m_offset));
        }
        break;
    case ZDATA:
        if (m_state != State::Receiving || !m_inFrame)
            break;
        if (!m_listener.fileData(event.data)) {
            cancel();
            return;
        }
        m_offset += quint32(event.data.size());
        if (event.end == ZCRCW || event.end == ZCRCQ)
            sendHex(Header::at(ZACK, m_offset));
        if (event.end == ZCRCW || event.end == ZCRCE)
            m_inFrame = false;
        break;
    case ZCOMMAND:
        // Commands sent to the local machine are never run.
        qCWarning(lcZmodem) << "refused a command from the sender";
        sendHex(Header::at(ZCOMPL, 1));
        break;
    default:
        break;
    }
}

void Receiver::onDamage()
{
    if (m_state == State::Receiving) {
        if (!m_syncing)
            requestResend();
    } else if (m_state == State::Waiting) {
        sendHex(Header::at(ZNAK, 0));
    }
}

void Receiver::sendHex(const Header &header)
{
    m_listener.sendToPeer(m_writer.hexHeader(header));
}

void Receiver::requestResend()
{
    m_syncing = true;
    m_inFrame = false;
    m_listener.sendToPeer(m_attention + m_writer.hexHeader(Header::at(ZRPOS, m_offset)));
}

void Receiver::finishFile()
{
    m_inFrame = false;
    m_syncing = false;
    if (!m_listener.fileCompleted()) {
        cancel();
        return;
    }
    m_state = State::Waiting;
    m_offset = 0;
    sendHex(readyHeader());
}

void Receiver::accept(quint32 offset)
{
    if (m_state != State::Deciding)
        return;
    m_state = State::Receiving;
    m_offset = offset;
    m_syncing = false;
    m_inFrame = false;
    sendHex(Header::at(ZRPOS, offset));
}

void Receiver::skip()
{
    if (m_state != State::Deciding)
        return;
    m_state = State::Waiting;
    sendHex(Header::at(ZSKIP, 0));
}

void Receiver::cancel()
{
    if (m_state == State::Done)
        return;
    m_listener.sendToPeer(m_attention + cancelSequence());
    end(SessionEnd::LocalCancelled);
}

void Receiver::timeout()
{
    switch (m_state) {
    case State::Waiting:
        sendHex(readyHeader());
        break;
    case State::Receiving:
        requestResend();
        break;
    case State::Finishing:
        end(SessionEnd::Completed);
        break;
    case State::Deciding:
    case State::Done:
        break;
    }
}

void Receiver::end(SessionEnd how)
{
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    m_listener.sessionEnded(how);
}

} // namespace tavrix::zmodem
