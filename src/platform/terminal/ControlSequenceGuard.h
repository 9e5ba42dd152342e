#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace tavrix {

// Keeps two broken control sequences of libvterm 0.1 away from it. Each is ended there
// by a CAN in its place, which cancels a sequence in progress.
// - REP (CSI Pn b, "repeat the preceding graphic character"): a wide character repeated
//   up to the last column is written one cell past the row, outside the screen's memory,
//   and a REP before any character has been printed loops forever. ncurses sends it for
//   xterm-256color, so it is not simply dropped: the character itself follows as plain
//   text, as often as asked and as fit in the rest of the cursor's row; plain text is
//   drawn safely whatever its width. Within one write it draws at most the screen's
//   cells in all: more could only scroll off again, and a flood of REP would otherwise
//   cost a row per few bytes.
// - A CSI with more parameters than libvterm has room for: it stores each one past its
//   array. Such a sequence is dropped whole.
// It also mends one form libvterm misreads: a direct colour with an empty colour-space
// field, "38:2::R:G:B" (and 48 for the background), which it would read with the
// colours shifted by one. The empty field is left out, giving "38:2:R:G:B".
// Bytes must arrive with every UTF-8 sequence whole inside one feed (Utf8StreamGuard).
class ControlSequenceGuard {
public:
    using Sink = std::function<void(const char *, size_t)>;
    // Cells from the cursor to the end of its row, once everything sunk so far is drawn.
    using Room = std::function<int()>;

    void feed(QByteArrayView data, const Sink &sink, const Room &room);
    void reset();
    // Starts a write: REP may draw this many cells until the next call.
    void setRepeatBudget(qsizetype cells) { m_budget = cells; }

private:
    // libvterm keeps 16 parameters; one more separator writes past them.
    static constexpr int MaxSeparators = 15;

    enum class State : quint8 { Ground,
                                Escape,
                                Csi,
                                DroppedCsi,
                                String,
                                StringEscape };

    // Inline, as they run for every sequence: built as position-independent code, a
    // member defined out of line is otherwise always called. Defined in the source file,
    // the only one that uses them.
    inline void startParameter();
    inline bool isEmptyColourSpace() const;
    inline void remember(const char *text, qsizetype size);
    void expand(const Sink &sink, const Room &room);
    // Bytes cut around a cancelled sequence gather here and go to the sink in one piece,
    // so that a flood of such sequences costs no call per sequence.
    void pass(const Sink &sink, const char *data, qsizetype size, bool cut);
    void flush(const Sink &sink);

    State m_state = State::Ground;
    bool m_plainCsi = true; // neither leader nor intermediate so far
    bool m_firstParameter = true;
    int m_separators = 0;
    int m_count = 0;
    // The parameter being read, as far as the colour mend needs it: which of its
    // colon-separated parts is current, the values of the first two, and whether the
    // current part has a digit yet.
    int m_part = 0;
    int m_partValue[2] = {};
    bool m_partHasDigits = false;
    char m_last[6] = {}; // the UTF-8 of the last graphic character
    int m_lastLength = 0;
    QByteArray m_run;
    QByteArray m_pending;
    qsizetype m_budget = 0;
};

} // namespace tavrix
