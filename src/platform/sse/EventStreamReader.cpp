/*
 * Decodes response bytes to text, gathers it in m_line up to a line end, and has takeLine() add a
 * line's data to m_data or hand m_data out as an event. Decoder, line, data and the CR flag
 * outlive a feed() call, so chunks may break anywhere. Crossing a cap stops the reading until
 * reset().
 */
#include "EventStreamReader.h"

namespace tavrix {

EventStreamReader::EventStreamReader()
    : EventStreamReader(Limits{})
{
}

EventStreamReader::EventStreamReader(Limits limits)
    : m_limits(limits)
    , m_decoder(QStringDecoder::Utf8)
{
}

QStringList EventStreamReader::feed(QByteArrayView chunk)
{
    QStringList events;
    if (m_overflowed)
        return events;
    const QString text = m_decoder.decode(chunk);
    for (const QChar c : text) {
        if (m_overflowed)
            break;
        if (m_afterCr) {
            m_afterCr = false;
            if (c == u'\n')
                continue;
        }
        if (c == u'\r') {
            // Ends the line now; whether an LF follows decides nothing about the line.
            m_afterCr = true;
            takeLine(events);
        } else if (c == u'\n') {
            takeLine(events);
        } else if (m_line.size() >= m_limits.maxLineChars) {
            // Line ends are tested first: with maxLineChars 4, "abcd" and its LF still pass, while
            // the fifth character of "abcde" lands here.
            overflow();
        } else {
            m_line.append(c);
        }
    }
    return events;
}

void EventStreamReader::reset()
{
    m_decoder.resetState();
    m_line.clear();
    m_data.clear();
    m_afterCr = false;
    m_overflowed = false;
}

void EventStreamReader::overflow()
{
    m_overflowed = true;
    m_line.clear();
    m_data.clear();
}

void EventStreamReader::takeLine(QStringList &events)
{
    const QString line = std::exchange(m_line, QString());
    if (line.isEmpty()) {
        events.append(std::exchange(m_data, QString()));
        return;
    }
    const qsizetype colon = line.indexOf(u':');
    const QStringView field = colon < 0 ? QStringView(line) : QStringView(line).left(colon);
    if (field != u"data")
        return;
    const QStringView value = colon >= 0 ? QStringView(line).mid(colon + 1) : QStringView();
    // The 1 is the "\n" appended below: with a cap of 10 and 6 held, a value of 3 fits and one of
    // 4 does not.
    if (m_data.size() + value.size() + 1 > m_limits.maxEventChars) {
        overflow();
        return;
    }
    m_data.append(value);
    m_data.append(u'\n');
}

} // namespace tavrix
