#include "platform/terminal/ControlStringJoiner.h"
#include "platform/terminal/TerminalBytes.h"

#include <cstring>

namespace tavrix {

using terminal_bytes::Esc;

namespace control_string_joiner {

// Tested on every byte of an escape, so inline: code built as position-independent would
// otherwise call each of them, as a global function may be replaced at load time.
constexpr char Can = '\x18';
// BEL ends an OSC; CAN and SUB cancel any string.
constexpr bool endsString(char c) { return c == '\x07' || c == Can || c == '\x1a'; }
constexpr bool cancels(char c) { return c == Can || c == '\x1a'; }
// OSC and DCS reach libvterm; APC, PM and SOS are dropped.
constexpr bool opensKeptString(char c) { return c == ']' || c == 'P'; }
constexpr bool opensDroppedString(char c) { return c == '_' || c == '^' || c == 'X'; }
constexpr bool isIntermediate(char c) { return quint8(c) >= 0x20 && quint8(c) <= 0x2f; }
constexpr bool isFinal(char c) { return quint8(c) >= 0x30 && quint8(c) <= 0x7e; }

} // namespace control_string_joiner

void ControlStringJoiner::reset()
{
    m_state = State::Ground;
    m_held.clear();
    m_escape.clear();
}

QByteArrayView ControlStringJoiner::tidyEscapes(QByteArrayView data, QByteArray &out)
{
    using namespace control_string_joiner;
    // libvterm keeps no more intermediates than this; more only grow the buffer.
    constexpr qsizetype MaxEscape = 16;
    const char *bytes = data.data();
    const qsizetype size = data.size();
    if (m_escape.isEmpty()) {
        // Most escapes are followed by their final byte at once: nothing to do.
        bool clean = true;
        for (qsizetype i = 0; clean && i < size;) {
            const void *esc = std::memchr(bytes + i, Esc, size_t(size - i));
            if (!esc)
                break;
            i = static_cast<const char *>(esc) - bytes + 1;
            while (i < size && isIntermediate(bytes[i]))
                ++i;
            clean = i < size && (isFinal(bytes[i]) || cancels(bytes[i]));
        }
        if (clean)
            return data;
    }
    // Every byte written out came in here or is the escape held from the last feed, so
    // the output fits in that much; it is written through a pointer, as appending byte
    // by byte costs a call and a capacity check each.
    out.resize(size + m_escape.size());
    char *to = out.data();
    qsizetype i = 0;
    while (i < size) {
        if (m_escape.isEmpty()) {
            // Up to the next escape every byte passes as it is.
            const void *esc = std::memchr(bytes + i, Esc, size_t(size - i));
            const qsizetype at = esc ? static_cast<const char *>(esc) - bytes : size;
            std::memcpy(to, bytes + i, size_t(at - i));
            to += at - i;
            if (!esc)
                break;
            m_escape.append(Esc);
            i = at + 1;
            continue;
        }
        const char c = bytes[i++];
        const auto u = quint8(c);
        // The escape is emptied with resize(0), which keeps its buffer: clear() would free
        // it, and the next escape allocate it again.
        if (c == Esc) {
            m_escape.resize(1); // libvterm starts again at a new escape
        } else if (cancels(c)) {
            m_escape.resize(0);
            *to++ = c;
        } else if (isIntermediate(c)) {
            if (m_escape.size() < MaxEscape)
                m_escape.append(c);
        } else if (isFinal(c)) {
            std::memcpy(to, m_escape.constData(), size_t(m_escape.size()));
            to += m_escape.size();
            *to++ = c;
            m_escape.resize(0);
        } else if (u != 0 && u < 0x20) {
            *to++ = c; // acts before the escape goes on
        }              // NUL, DEL and bytes from 0x80 mean nothing inside an escape
    }
    out.resize(to - out.constData());
    return QByteArrayView(out);
}

void ControlStringJoiner::Scan::flush(qsizetype upTo)
{
    if (emitFrom >= 0 && upTo > emitFrom)
        (*sink)(data + emitFrom, size_t(upTo - emitFrom));
}

void ControlStringJoiner::Scan::cancel()
{
    static constexpr char can = control_string_joiner::Can;
    (*sink)(&can, 1);
}

void ControlStringJoiner::scan(qsizetype from, qsizetype size, Scan &s)
{
    using namespace control_string_joiner;
    const char *data = s.data;
    qsizetype i = from;
    while (i < size) {
        const char c = data[i];
        switch (m_state) {
        case State::Ground: {
            const void *esc = std::memchr(data + i, Esc, size_t(size - i));
            if (!esc)
                return;
            i = static_cast<const char *>(esc) - data + 1;
            m_state = State::Escape;
            break;
        }
        case State::Escape:
            if (opensKeptString(c)) {
                m_state = State::String;
                s.openAt = i;
            } else if (opensDroppedString(c)) {
                s.flush(i);
                s.cancel();
                s.emitFrom = -1;
                m_state = State::Discard;
            } else if (cancels(c) || isFinal(c)) {
                m_state = State::Ground;
            } else if (isIntermediate(c)) {
                m_state = State::EscapeIntermediate;
            } // a repeated escape, a control or a byte libvterm ignores keep it open
            ++i;
            break;
        case State::EscapeIntermediate:
            if (cancels(c) || isFinal(c))
                m_state = State::Ground;
            else if (c == Esc)
                m_state = State::Escape;
            ++i;
            break;
        case State::String:
        case State::Discard: {
            const bool discard = m_state == State::Discard;
            while (i < size && !endsString(data[i]) && data[i] != Esc)
                ++i;
            if (i == size)
                return;
            if (data[i] == Esc) {
                m_state = discard ? State::DiscardEscape : State::StringEscape;
            } else {
                m_state = State::Ground;
                s.openAt = -1;
                if (discard)
                    s.emitFrom = i + 1;
            }
            ++i;
            break;
        }
        case State::StringEscape:
        case State::DiscardEscape: {
            if (c == '\\') {
                if (m_state == State::DiscardEscape)
                    s.emitFrom = i + 1;
                m_state = State::Ground;
                s.openAt = -1;
                ++i;
            } else {
                // Any other escape ends the string, which is dropped, and starts a
                // sequence of its own; this byte is read again as its second. libvterm
                // holds the escape before the string open until the new one comes.
                if (m_state == State::StringEscape)
                    s.flush(s.openAt);
                s.emitFrom = i - 1;
                s.openAt = -1;
                m_state = State::Escape;
            }
            break;
        }
        }
    }
}

void ControlStringJoiner::feed(QByteArrayView input, const Sink &sink)
{
    QByteArray tidied;
    const QByteArrayView data = tidyEscapes(input, tidied);
    if (data.isEmpty())
        return;
    QByteArray joined;
    Scan s;
    s.sink = &sink;
    s.data = data.data();
    qsizetype size = data.size();
    qsizetype from = 0;
    if (m_state == State::Discard || m_state == State::DiscardEscape)
        s.emitFrom = -1;
    if (!m_held.isEmpty()) {
        // The held bytes are an open string from its "]" or "P" on, or the escape met
        // in a dropped string.
        from = m_held.size();
        joined = std::move(m_held);
        m_held.clear();
        joined.append(data.data(), data.size());
        s.data = joined.constData();
        size = joined.size();
        s.openAt = 0;
    }
    scan(from, size, s);

    const bool open = m_state == State::String || m_state == State::StringEscape;
    s.flush(open ? s.openAt : size);
    if (m_state == State::DiscardEscape) {
        // The escape that may end the dropped string is kept: if no "\\" follows, it
        // starts the next sequence.
        m_held = QByteArray(1, Esc);
        return;
    }
    if (!open)
        return;
    if (size - s.openAt > m_limit) {
        s.cancel();
        m_state = m_state == State::String ? State::Discard : State::DiscardEscape;
        if (m_state == State::DiscardEscape)
            m_held = QByteArray(1, Esc);
        return;
    }
    m_held = QByteArray(s.data + s.openAt, size - s.openAt);
}

} // namespace tavrix
