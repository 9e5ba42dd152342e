#include "platform/terminal/ControlSequenceGuard.h"
#include "platform/terminal/TerminalBytes.h"

#include <algorithm>
#include <cstring>

namespace tavrix {

using terminal_bytes::Esc;
using terminal_bytes::isContinuation;

namespace {

constexpr char Can = '\x18';
constexpr int CountLimit = 1 << 16;

bool isGraphic(quint8 c) { return c >= 0x20 && c != 0x7f; }

} // namespace

void ControlSequenceGuard::reset()
{
    m_state = State::Ground;
    m_lastLength = 0;
}

inline void ControlSequenceGuard::startParameter()
{
    m_part = 0;
    m_partValue[0] = m_partValue[1] = 0;
    m_partHasDigits = false;
}

inline bool ControlSequenceGuard::isEmptyColourSpace() const
{
    // "38:2:" or "48:2:" read so far, and nothing yet in the part after it.
    return m_part == 2 && !m_partHasDigits && (m_partValue[0] == 38 || m_partValue[0] == 48) && m_partValue[1] == 2;
}

inline void ControlSequenceGuard::remember(const char *text, qsizetype size)
{
    // The last graphic character of a run of text: skip trailing controls, then step
    // back over continuation bytes to the start of its sequence.
    qsizetype end = size;
    while (end > 0 && !isGraphic(quint8(text[end - 1])))
        --end;
    if (end == 0)
        return;
    qsizetype begin = end - 1;
    while (begin > 0 && end - begin < 6 && isContinuation(quint8(text[begin])))
        --begin;
    m_lastLength = int(end - begin);
    std::memcpy(m_last, text + begin, size_t(m_lastLength));
}

void ControlSequenceGuard::pass(const Sink &sink, const char *data, qsizetype size, bool cut)
{
    if (size <= 0)
        return;
    if (!cut && m_pending.isEmpty())
        sink(data, size_t(size));
    else
        m_pending.append(data, size);
}

void ControlSequenceGuard::flush(const Sink &sink)
{
    if (m_pending.isEmpty())
        return;
    sink(m_pending.constData(), size_t(m_pending.size()));
    m_pending.resize(0);
}

void ControlSequenceGuard::expand(const Sink &sink, const Room &room)
{
    if (m_lastLength == 0 || m_budget <= 0)
        return;
    flush(sink); // the cursor must stand where the text so far leaves it
    const qsizetype times = std::min<qsizetype>({std::max(1, m_count), std::max(1, room()), m_budget});
    m_budget -= times;
    m_run.resize(0);
    for (qsizetype i = 0; i < times; ++i)
        m_run.append(m_last, m_lastLength);
    sink(m_run.constData(), size_t(m_run.size()));
}

void ControlSequenceGuard::feed(QByteArrayView data, const Sink &sink, const Room &room)
{
    const char *bytes = data.data();
    const qsizetype size = data.size();
    qsizetype from = 0; // first byte not yet sunk
    qsizetype i = 0;
    while (i < size) {
        const char c = bytes[i];
        switch (m_state) {
        case State::Ground: {
            const void *esc = std::memchr(bytes + i, Esc, size_t(size - i));
            const qsizetype at = esc ? static_cast<const char *>(esc) - bytes : size;
            remember(bytes + i, at - i);
            if (!esc) {
                pass(sink, bytes + from, size - from, false);
                flush(sink);
                return;
            }
            i = at + 1;
            if (i < size && bytes[i] == '[') {
                // Most sequences are a CSI of plain parameters ended by another final
                // byte than "b": nothing here concerns them, and they are passed over in
                // a loop of their own. Any other, or one the feed cuts, is read byte by
                // byte from its "[" on.
                qsizetype end = i + 1;
                int separators = 0;
                while (end < size && quint8(bytes[end]) >= 0x30 && quint8(bytes[end]) <= 0x3f && bytes[end] != ':') {
                    separators += bytes[end] == ';';
                    ++end;
                }
                if (end < size && quint8(bytes[end]) >= 0x40 && quint8(bytes[end]) <= 0x7e && bytes[end] != 'b'
                    && separators <= MaxSeparators) {
                    i = end + 1;
                    continue;
                }
            }
            m_state = State::Escape;
            continue;
        }
        case State::Escape:
            if (c == '[') {
                m_state = State::Csi;
                m_plainCsi = true;
                m_firstParameter = true;
                m_separators = 0;
                m_count = 0;
                startParameter();
            } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') { // OSC, DCS, APC, PM, SOS
                m_state = State::String;
            } else if (c == Can || c == '\x1a' || (quint8(c) >= 0x30 && quint8(c) <= 0x7e)) {
                m_state = State::Ground;
            } // intermediates, other controls and a repeated escape keep it open
            break;
        case State::Csi:
            if (quint8(c) >= 0x40 && quint8(c) <= 0x7e) {
                m_state = State::Ground;
                // Every CSI ending in "b" is cancelled, also those with a leader or an
                // intermediate that libvterm reads as something else: none of them is
                // in use, and a REP can never slip through a misreading here.
                if (c == 'b') {
                    pass(sink, bytes + from, i - from, true);
                    pass(sink, &Can, 1, true);
                    from = i + 1;
                    if (m_plainCsi)
                        expand(sink, room);
                }
            } else if (c >= '0' && c <= '9') {
                if (m_firstParameter && m_count < CountLimit)
                    m_count = m_count * 10 + (c - '0');
                if (m_part < 2 && m_partValue[m_part] < CountLimit)
                    m_partValue[m_part] = m_partValue[m_part] * 10 + (c - '0');
                m_partHasDigits = true;
            } else if (c == ':' && isEmptyColourSpace()) {
                // The colon that ends the empty colour space: left out, the red part
                // then follows the "2" as libvterm reads it.
                pass(sink, bytes + from, i - from, true);
                from = i + 1;
                m_part = 3;
            } else if (c == ';' || c == ':') {
                m_firstParameter = false; // REP reads only its first parameter
                if (c == ';') {
                    startParameter();
                } else {
                    ++m_part;
                    m_partHasDigits = false;
                }
                if (++m_separators > MaxSeparators) {
                    pass(sink, bytes + from, i - from, true);
                    pass(sink, &Can, 1, true);
                    from = i + 1;
                    m_state = State::DroppedCsi;
                }
            } else if (c == Esc) {
                m_state = State::Escape;
            } else if (c == Can || c == '\x1a') {
                m_state = State::Ground;
            } else if ((quint8(c) >= 0x20 && quint8(c) <= 0x2f) || (quint8(c) >= 0x3c && quint8(c) <= 0x3f)) {
                m_plainCsi = false; // an intermediate or a leader: another command
            }
            break;
        case State::DroppedCsi:
            // Up to its final byte; controls in it are dropped with it.
            if (quint8(c) >= 0x40 && quint8(c) <= 0x7e) {
                m_state = State::Ground;
                from = i + 1;
            } else if (c == Esc || c == Can || c == '\x1a') {
                m_state = c == Esc ? State::Escape : State::Ground;
                from = i;
            } else {
                from = i + 1;
            }
            break;
        case State::String:
            if (c == '\x07' || c == Can || c == '\x1a')
                m_state = State::Ground;
            else if (c == Esc)
                m_state = State::StringEscape;
            break;
        case State::StringEscape:
            m_state = c == '\\' || c == Can || c == '\x1a' ? State::Ground : c == Esc ? State::StringEscape
                                                                                      : State::Escape;
            if (m_state == State::Escape) // the escape ended the string and starts a sequence
                continue;
            break;
        }
        ++i;
    }
    if (from < size)
        pass(sink, bytes + from, size - from, false);
    flush(sink);
}

} // namespace tavrix
