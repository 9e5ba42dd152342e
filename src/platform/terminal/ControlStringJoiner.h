#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace tavrix {

// libvterm 0.1 garbles an OSC or DCS string that arrives split over two writes. This
// holds such a string back from the escape that opens it until its terminator (BEL or
// ESC \) has arrived, so the parser always sees it whole. Everything else passes at once.
// A string longer than the limit is dropped up to its terminator instead of growing
// without bound.
class ControlStringJoiner {
public:
    static constexpr qsizetype DefaultLimit = 1 << 20;
    using Sink = std::function<void(const char *, size_t)>;

    explicit ControlStringJoiner(qsizetype limit = DefaultLimit) : m_limit(limit) {}

    // Calls sink with the bytes that may go to the parser now, in order.
    void feed(QByteArrayView data, const Sink &sink);
    qsizetype heldBytes() const { return m_held.size(); }
    void reset();

private:
    enum class State : quint8 { Ground, Escape, String, StringEscape, Discard, DiscardEscape };

    struct Scan {
        qsizetype openAt = -1;  // where the sequence still open at the end began
        qsizetype emitFrom = 0; // first byte that is not part of a dropped string; -1: none
    };
    void scan(const char *data, qsizetype from, qsizetype size, Scan &scan);

    qsizetype m_limit;
    State m_state = State::Ground;
    QByteArray m_held;
};

} // namespace tavrix
