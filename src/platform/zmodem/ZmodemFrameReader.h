#pragma once

#include "platform/zmodem/ZmodemProtocol.h"

#include <QByteArray>

#include <optional>

namespace tavrix::zmodem {

// Decodes the bytes a peer sends into headers, data subpackets and aborts, one byte at
// a time and across any split of the input, so it can be fed the chunks a transport
// happens to deliver. Between frames it skips whatever is not a header. After a header
// of a frame type that carries data it reads subpackets until one ends the frame
// (ZCRCE, ZCRCW) or one fails its CRC. Subpackets longer than MaxSubpacket are treated
// as damaged, so a hostile peer cannot make it hold more than that.
class FrameReader {
public:
    static constexpr qsizetype MaxSubpacket = 8192;

    enum class EventType {
        Header,    // a header with a good CRC
        Data,      // a subpacket with a good CRC
        BadHeader, // a header that failed its CRC or had a character out of place
        BadData,   // a subpacket that failed, was malformed or too long
        Cancel,    // five CAN in a row: the peer aborts the session
    };

    struct Event {
        EventType type = EventType::Header;
        Header header;        // Header; for Data and BadData, the frame's header
        QByteArrayView data;  // Data: valid until the next call of next()
        FrameEnd end = ZCRCE; // Data: how the subpacket ended
    };

    // Decodes from input[pos] on and returns the next complete event with pos just past
    // its last byte, or nothing when the input ran out first (pos == input.size()).
    std::optional<Event> next(QByteArrayView input, qsizetype &pos);

    // Drops any frame being read and waits for the next header.
    void reset();

    bool readingData() const { return m_state == State::Data || m_state == State::DataCrc; }

private:
    enum class State { Scan,
                       Pad,
                       PadDle,
                       HexBody,
                       BinaryBody,
                       HexTrailer,
                       Data,
                       DataCrc };

    std::optional<Event> step(quint8 c);
    std::optional<Event> headerDone();
    std::optional<Event> subpacketDone();
    Event failHeader();
    Event failData();
    // Undoes ZDLE escaping; -1: the byte was consumed (ZDLE or flow control),
    // -2: malformed, a frame end: 0x100 | end, otherwise the byte.
    int unescape(quint8 c);

    State m_state = State::Scan;
    int m_cancelRun = 0;
    bool m_escape = false;
    bool m_sawCr = false;     // in a hex header's line end
    bool m_crc32 = false;     // of the header being read, or of the frame's data
    Header m_header;          // the header being read, then the frame's header
    QByteArray m_field;       // hex digits or unescaped header bytes
    QByteArray m_data;        // the subpacket being read
    bool m_clearData = false; // m_data still holds the last subpacket handed out
    QByteArray m_crc;         // CRC bytes of the subpacket
    FrameEnd m_end = ZCRCE;
};

} // namespace tavrix::zmodem
