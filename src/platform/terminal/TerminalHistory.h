#pragma once

#include "platform/terminal/TerminalTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tavrix {

// One line that has scrolled off the screen, kept compactly: its characters as text,
// where they sit (only when that is not simply one cell per unit from column 0), and
// its styles as runs. Full cell rows cost ten times the parsing speed, this does not.
struct HistoryLine {
    // Set on a map entry whose character is two cells wide.
    static constexpr quint16 WideFlag = 0x8000;
    static constexpr quint16 ColumnMask = 0x7FFF;

    struct StyleRun {
        quint16 col; // the run lasts until the next run's column or the line's end
        TerminalStyle style;
    };

    QString text;
    // Empty: text[i] is the only unit of cell i, every such cell one wide, and the cells
    // after the text hold no character. Otherwise one entry per unit of text.
    std::vector<quint16> map;
    std::vector<StyleRun> runs;
    quint16 cols = 0;
    // The line went on in the next one: the terminal wrapped it at its right margin.
    bool wrapped = false;

    void clear()
    {
        text.resize(0);
        map.clear();
        runs.clear();
        cols = 0;
        wrapped = false;
    }

    int columnOf(int unit) const { return map.empty() ? unit : (map[size_t(unit)] & ColumnMask); }
    const TerminalStyle &styleAt(int col) const;
    // Fills out with the line's cells, padded with empty cells to width.
    void decode(TerminalCell *out, int width) const;
    void setColors(int col, int count, TerminalColor fg, TerminalColor bg);
};

// The scroll-back lines, oldest first, in a ring whose slots are reused, so a flood of
// output allocates nothing once the ring is full.
class TerminalHistory {
public:
    explicit TerminalHistory(int capacity = 0);

    int size() const { return m_count; }
    int capacity() const { return int(m_slots.size()); }
    // Keeps the newest lines that fit; returns how many old lines were dropped.
    int setCapacity(int capacity);
    void clear();

    const HistoryLine &at(int index) const { return m_slots[slot(index)]; }
    HistoryLine &at(int index) { return m_slots[slot(index)]; }

    // A cleared slot for the newest line; when full the oldest line makes room and
    // droppedOldest is set. With capacity 0 it returns nullptr.
    HistoryLine *append(bool &droppedOldest);
    // Removes the newest line, moving it into out. False when empty.
    bool takeNewest(HistoryLine &out);

private:
    size_t slot(int index) const { return (m_head + size_t(index)) % m_slots.size(); }

    std::vector<HistoryLine> m_slots;
    size_t m_head = 0;
    int m_count = 0;
};

} // namespace tavrix
