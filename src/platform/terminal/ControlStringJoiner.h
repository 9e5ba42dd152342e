#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace tavrix {

// libvterm 0.1 garbles an OSC or DCS string that arrives split over two writes. This
// holds such a string back from its "]" or "P" until its terminator (BEL or ESC \) has
// arrived, so the parser always sees it whole. Everything else passes at once.
// Strings libvterm must never see are dropped here, up to their end:
// - a string ended by an escape other than ESC \ (libvterm copies past its input when
//   that escape is followed by a control); the escape then starts the next sequence,
//   as in other terminals;
// - APC, PM and SOS strings, which libvterm 0.1 does not know and would print;
// - a string longer than the limit, instead of growing without bound.
// Before all that, an escape sequence reaches libvterm whole and clean: libvterm 0.1 reads
// past its input when a control comes between an escape and its final byte. As in other
// terminals such a control acts where it stands, so it is moved ahead of the escape;
// NUL, DEL and bytes from 0x80 there mean nothing and are dropped; an escape not ended
// by the end of a feed waits for the next one.
class ControlStringJoiner {
public:
    static constexpr qsizetype DefaultLimit = 1 << 20;
    using Sink = std::function<void(const char *, size_t)>;

    explicit ControlStringJoiner(qsizetype limit = DefaultLimit)
        : m_limit(limit)
    {
    }

    // Calls sink with the bytes that may go to the parser now, in order.
    void feed(QByteArrayView data, const Sink &sink);
    qsizetype heldBytes() const { return m_held.size(); }
    void reset();

private:
    // Escape and EscapeIntermediate follow libvterm's escape: controls and bytes it has no
    // use for leave it open, so ESC NUL ] still opens a string there.
    enum class State : quint8 { Ground,
                                Escape,
                                EscapeIntermediate,
                                String,
                                StringEscape,
                                Discard,
                                DiscardEscape };

    struct Scan {
        const char *data = nullptr;
        const Sink *sink = nullptr;
        qsizetype openAt = -1;  // the "]" or "P" of the string still open at the end
        qsizetype emitFrom = 0; // first byte not yet sunk nor dropped; -1: dropping
        void flush(qsizetype upTo);
        // Ends the escape libvterm holds open when what followed it is dropped.
        void cancel();
    };
    void scan(qsizetype from, qsizetype size, Scan &scan);
    // The data with its escapes tidied as above: data itself when nothing needed it,
    // else a view of out.
    QByteArrayView tidyEscapes(QByteArrayView data, QByteArray &out);

    qsizetype m_limit;
    State m_state = State::Ground;
    QByteArray m_held;
    // ESC and the intermediates of an escape the last feed did not end.
    QByteArray m_escape;
};

} // namespace tavrix
