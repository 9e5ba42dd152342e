#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

namespace tavrix {

// Reads a server-sent event stream from the bytes of a response, chunk by chunk, as they
// arrive. The bytes are UTF-8; a character split between chunks is put together again.
// Lines end with "\n", "\r\n" or "\r" (an LF right after a CR, even in the next chunk,
// belongs to the same line end). Per line:
//  - empty: the event collected so far is delivered, also when it holds no data;
//  - field name (the text before the first ":", or the whole line): empty (a comment)
//    and any name but "data" are ignored;
//  - "data": everything after "data:" (a blank after the colon is kept) and "\n" go into
//    the event's data; "data" without a colon adds only "\n".
// An event not ended by an empty line when the stream ends is never delivered.
//
// One line and one event's data are capped: a server that never ends a line or an event
// would otherwise grow them without bound. Past a cap the reader stops: it gives the
// events completed before, reads nothing more, and overflowed() says so.
class EventStreamReader {
public:
    struct Limits {
        qsizetype maxLineChars = 1024 * 1024;
        qsizetype maxEventChars = 4 * 1024 * 1024;
    };

    EventStreamReader();
    explicit EventStreamReader(Limits limits);

    // Takes the next bytes of the stream and gives the data of each event they complete,
    // in order.
    QStringList feed(QByteArrayView chunk);
    // The stream has ended: the unfinished line and event are dropped and the reader is
    // ready for a new stream.
    void reset();
    // A line or an event went past its cap; nothing more is read until reset().
    bool overflowed() const { return m_overflowed; }
    const Limits &limits() const { return m_limits; }

private:
    void takeLine(QStringList &events);
    void overflow();

    Limits m_limits;
    QStringDecoder m_decoder;
    QString m_line;
    QString m_data;
    // The last line ended with "\r": an LF coming next is part of that line end.
    bool m_afterCr = false;
    bool m_overflowed = false;
};

} // namespace tavrix
