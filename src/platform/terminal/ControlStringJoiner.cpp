#include "platform/terminal/ControlStringJoiner.h"
#include "platform/terminal/TerminalBytes.h"

#include <cstring>

namespace tavrix {

using terminal_bytes::Esc;

namespace {

// BEL ends an OSC; CAN and SUB cancel any string.
bool endsString(char c) { return c == '\x07' || c == '\x18' || c == '\x1a'; }
} // namespace

void ControlStringJoiner::reset()
{
    m_state = State::Ground;
    m_held.clear();
}

void ControlStringJoiner::scan(const char *data, qsizetype from, qsizetype size, Scan &s)
{
    qsizetype i = from;
    while (i < size) {
        switch (m_state) {
        case State::Ground: {
            const void *esc = std::memchr(data + i, Esc, size_t(size - i));
            if (!esc)
                return;
            s.openAt = static_cast<const char *>(esc) - data;
            i = s.openAt + 1;
            m_state = State::Escape;
            break;
        }
        case State::Escape:
            if (data[i] == ']' || data[i] == 'P') {
                m_state = State::String;
            } else if (data[i] == Esc) {
                s.openAt = i;
            } else {
                m_state = State::Ground;
                s.openAt = -1;
            }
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
            const bool discard = m_state == State::DiscardEscape;
            if (data[i] == '\\') {
                m_state = State::Ground;
                s.openAt = -1;
                ++i;
                if (discard)
                    s.emitFrom = i;
            } else {
                // Any other escape ends the string and starts a sequence of its own.
                m_state = State::Escape;
                s.openAt = i - 1;
                if (discard)
                    s.emitFrom = i - 1;
            }
            break;
        }
        }
    }
}

void ControlStringJoiner::feed(QByteArrayView data, const Sink &sink)
{
    if (data.isEmpty())
        return;
    QByteArray joined;
    const char *bytes = data.data();
    qsizetype size = data.size();
    Scan s;
    qsizetype from = 0;
    if (m_state == State::Discard || m_state == State::DiscardEscape) {
        s.emitFrom = -1;
    } else if (!m_held.isEmpty()) {
        // The held bytes start with the escape that opened their string.
        from = m_held.size();
        joined = std::move(m_held);
        m_held.clear();
        joined.append(data.data(), data.size());
        bytes = joined.constData();
        size = joined.size();
        s.openAt = 0;
    }
    scan(bytes, from, size, s);

    const bool open = m_state == State::Escape || m_state == State::String || m_state == State::StringEscape;
    const qsizetype end = open ? s.openAt : size;
    if (s.emitFrom >= 0 && end > s.emitFrom)
        sink(bytes + s.emitFrom, size_t(end - s.emitFrom));
    if (!open)
        return;
    if (size - s.openAt > m_limit && m_state != State::Escape) {
        m_state = m_state == State::String ? State::Discard : State::DiscardEscape;
        return;
    }
    m_held = QByteArray(bytes + s.openAt, size - s.openAt);
}

} // namespace tavrix
