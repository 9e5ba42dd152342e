#include "platform/zmodem/ZmodemFrameReader.h"

namespace tavrix::zmodem {

namespace {

constexpr int Consumed = -1;
constexpr int Malformed = -2;
constexpr int EndFlag = 0x100;

bool isFlowControl(quint8 c)
{
    const quint8 low = c & 0x7f;
    return low == XON || low == XOFF;
}

// Bytes the fast path of a data subpacket must stop at.
constexpr std::array<bool, 256> makeSpecialTable()
{
    std::array<bool, 256> table{};
    table[ZDLE] = true;
    table[XON] = table[XON | 0x80] = true;
    table[XOFF] = table[XOFF | 0x80] = true;
    return table;
}

constexpr auto Special = makeSpecialTable();

int hexValue(quint8 c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

quint32 littleEndian(QByteArrayView bytes)
{
    quint32 value = 0;
    for (qsizetype i = bytes.size(); i-- > 0;)
        value = value << 8 | quint8(bytes[i]);
    return value;
}

} // namespace

void FrameReader::reset()
{
    m_state = State::Scan;
    m_escape = false;
    m_field.clear();
    m_data.clear();
    m_crc.clear();
    m_clearData = false;
}

std::optional<FrameReader::Event> FrameReader::next(QByteArrayView input, qsizetype &pos)
{
    if (m_clearData) {
        m_data.clear();
        m_clearData = false;
    }
    while (pos < input.size()) {
        if (m_state == State::Data && !m_escape) {
            // Most of a transfer is plain data: copy runs of ordinary bytes at once.
            qsizetype end = pos;
            while (end < input.size() && !Special[quint8(input[end])])
                ++end;
            if (end > pos) {
                m_cancelRun = 0;
                const qsizetype room = MaxSubpacket + 1 - m_data.size();
                const qsizetype take = std::min(end - pos, room);
                m_data.append(input.sliced(pos, take));
                pos += take;
                if (m_data.size() > MaxSubpacket)
                    return failData();
                continue;
            }
        }
        if (auto event = step(quint8(input[pos++])))
            return event;
    }
    return std::nullopt;
}

int FrameReader::unescape(quint8 c)
{
    if (m_escape) {
        // A CAN run or flow control inside an escape leaves the escape pending.
        if (c == ZDLE || isFlowControl(c))
            return Consumed;
        m_escape = false;
        switch (c) {
        case ZCRCE:
        case ZCRCG:
        case ZCRCQ:
        case ZCRCW:
            return EndFlag | c;
        case ZRUB0:
            return 0x7f;
        case ZRUB1:
            return 0xff;
        default:
            break;
        }
        if ((c & 0x60) == 0x40)
            return c ^ 0x40;
        return Malformed;
    }
    if (c == ZDLE) {
        m_escape = true;
        return Consumed;
    }
    if (isFlowControl(c))
        return Consumed;
    return c;
}

std::optional<FrameReader::Event> FrameReader::step(quint8 c)
{
    if (c == ZDLE) {
        if (++m_cancelRun >= 5) {
            m_cancelRun = 0;
            reset();
            return Event{EventType::Cancel};
        }
    } else {
        m_cancelRun = 0;
    }

    switch (m_state) {
    case State::Scan:
        if ((c & 0x7f) == ZPAD)
            m_state = State::Pad;
        return std::nullopt;
    case State::Pad:
        if (c == ZDLE)
            m_state = State::PadDle;
        else if ((c & 0x7f) != ZPAD)
            m_state = State::Scan;
        return std::nullopt;
    case State::PadDle: {
        if (c == ZDLE)
            return std::nullopt;
        const quint8 format = c & 0x7f;
        m_field.clear();
        m_escape = false;
        if (format == ZBIN || format == ZBIN32) {
            m_crc32 = format == ZBIN32;
            m_header.format = m_crc32 ? HeaderFormat::Binary32 : HeaderFormat::Binary16;
            m_state = State::BinaryBody;
        } else if (format == ZHEX) {
            m_crc32 = false;
            m_header.format = HeaderFormat::Hex;
            m_state = State::HexBody;
        } else {
            m_state = format == ZPAD ? State::Pad : State::Scan;
        }
        return std::nullopt;
    }
    case State::HexBody: {
        const quint8 low = c & 0x7f;
        if (isFlowControl(low))
            return std::nullopt;
        const int value = hexValue(low);
        if (value < 0) {
            Event event = failHeader();
            if (low == ZPAD)
                m_state = State::Pad;
            return event;
        }
        m_field.append(char(value));
        if (m_field.size() < 14)
            return std::nullopt;
        QByteArray raw;
        for (qsizetype i = 0; i < 14; i += 2)
            raw.append(char(m_field[i] << 4 | m_field[i + 1]));
        m_field = raw;
        return headerDone();
    }
    case State::BinaryBody: {
        const int u = unescape(c);
        if (u == Consumed)
            return std::nullopt;
        if (u == Malformed || (u & EndFlag))
            return failHeader();
        m_field.append(char(u));
        if (m_field.size() < 5 + (m_crc32 ? 4 : 2))
            return std::nullopt;
        return headerDone();
    }
    case State::HexTrailer: {
        // A hex header ends in CR LF (or just LF) before its data; anything else is data.
        const quint8 low = c & 0x7f;
        if (low == '\r' && !m_sawCr) {
            m_sawCr = true;
            return std::nullopt;
        }
        m_state = State::Data;
        if (low == '\n' || m_sawCr)
            return std::nullopt;
        [[fallthrough]];
    }
    case State::Data: {
        const int u = unescape(c);
        if (u == Consumed)
            return std::nullopt;
        if (u == Malformed)
            return failData();
        if (u & EndFlag) {
            m_end = FrameEnd(u & 0xff);
            m_crc.clear();
            m_state = State::DataCrc;
            return std::nullopt;
        }
        m_data.append(char(u));
        if (m_data.size() > MaxSubpacket)
            return failData();
        return std::nullopt;
    }
    case State::DataCrc: {
        const int u = unescape(c);
        if (u == Consumed)
            return std::nullopt;
        if (u == Malformed || (u & EndFlag))
            return failData();
        m_crc.append(char(u));
        if (m_crc.size() < (m_crc32 ? 4 : 2))
            return std::nullopt;
        return subpacketDone();
    }
    }
    return std::nullopt;
}

std::optional<FrameReader::Event> FrameReader::headerDone()
{
    const QByteArrayView body = QByteArrayView(m_field).first(5);
    const QByteArrayView check = QByteArrayView(m_field).sliced(5);
    bool good = false;
    if (m_header.format == HeaderFormat::Binary32)
        good = crc32(body) == littleEndian(check);
    else
        good = crc16(body) == (quint16(quint8(check[0])) << 8 | quint8(check[1]));
    if (!good)
        return failHeader();

    m_header.type = quint8(body[0]);
    for (int i = 0; i < 4; ++i)
        m_header.bytes[i] = quint8(body[i + 1]);
    m_field.clear();
    if (m_header.carriesData()) {
        m_crc32 = m_header.format == HeaderFormat::Binary32;
        m_data.clear();
        m_escape = false;
        m_sawCr = false;
        m_state = m_header.format == HeaderFormat::Hex ? State::HexTrailer : State::Data;
    } else {
        m_state = State::Scan;
    }
    return Event{EventType::Header, m_header};
}

std::optional<FrameReader::Event> FrameReader::subpacketDone()
{
    const char endByte = char(m_end);
    const QByteArrayView endView(&endByte, 1);
    bool good = false;
    if (m_crc32)
        good = crc32(endView, crc32(m_data)) == littleEndian(m_crc);
    else
        good = crc16(endView, crc16(m_data))
            == (quint16(quint8(m_crc[0])) << 8 | quint8(m_crc[1]));
    if (!good)
        return failData();

    m_state = (m_end == ZCRCG || m_end == ZCRCQ) ? State::Data : State::Scan;
    m_clearData = true;
    return Event{EventType::Data, m_header, m_data, m_end};
}

FrameReader::Event FrameReader::failHeader()
{
    m_state = State::Scan;
    m_escape = false;
    m_field.clear();
    return Event{EventType::BadHeader, m_header};
}

FrameReader::Event FrameReader::failData()
{
    m_state = State::Scan;
    m_escape = false;
    m_data.clear();
    return Event{EventType::BadData, m_header};
}

} // namespace tavrix::zmodem
