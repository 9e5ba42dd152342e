/*
 * Stores scrolled-off lines compactly and turns them back into cells on demand. Each line carries
 * its text, an optional column map and style runs sorted by column, which decode() and styleAt()
 * read and setColors() splits and merges. The history around them is a ring: an index counts from
 * the oldest line, and m_head says which slot that is.
 */
#include "platform/terminal/TerminalHistory.h"

#include <algorithm>

namespace tavrix {

namespace {

const TerminalStyle &defaultStyle()
{
    static const TerminalStyle style;
    return style;
}

} // namespace

const TerminalStyle &HistoryLine::styleAt(int col) const
{
    // Finds the first run that starts after col; the one before it covers col. With runs at 0, 5
    // and 9, column 7 gets the run at 5.
    auto it = std::upper_bound(runs.begin(), runs.end(), col,
                               [](int c, const StyleRun &run) { return c < run.col; });
    return it == runs.begin() ? defaultStyle() : std::prev(it)->style;
}

void HistoryLine::decode(TerminalCell *out, int width) const
{
    std::fill(out, out + width, TerminalCell{});
    for (size_t r = 0; r < runs.size(); ++r) {
        const int from = runs[r].col;
        const int to = std::min<int>(width, r + 1 < runs.size() ? runs[r + 1].col : cols);
        for (int c = from; c < to; ++c)
            out[c].style = runs[r].style;
    }
    const int units = int(text.size());
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    if (map.empty()) {
        for (int i = 0; i < units && i < width; ++i) {
            out[i].chars[0] = chars[i];
            out[i].charCount = 1;
        }
        return;
    }
    for (int i = 0; i < units; ++i) {
        const quint16 entry = map[size_t(i)];
        const int col = entry & ColumnMask;
        char32_t cp = chars[i];
        // Both units of a surrogate pair have a map entry; the first one's is used and the second
        // is skipped.
        if (QChar::isHighSurrogate(cp) && i + 1 < units && QChar::isLowSurrogate(chars[i + 1])) {
            cp = QChar::surrogateToUcs4(chars[i], chars[i + 1]);
            ++i;
        }
        if (col >= width)
            continue;
        TerminalCell &cell = out[col];
        // Units mapped to the same column gather in one cell, such as a letter and its combining
        // marks; those beyond MaxChars are dropped.
        if (cell.charCount < TerminalCell::MaxChars)
            cell.chars[cell.charCount++] = cp;
        if ((entry & WideFlag) && col + 1 < width) {
            cell.width = 2;
            out[col + 1].width = 0;
        }
    }
}

void HistoryLine::setColors(int col, int count, TerminalColor fg, TerminalColor bg)
{
    const int from = std::max(0, col);
    const int to = std::min<int>(cols, col + count);
    if (from >= to)
        return;
    // Split the runs at both ends of the span, then recolour the runs inside it.
    auto splitAt = [this](int at) {
        if (at >= cols)
            return;
        auto it = std::lower_bound(runs.begin(), runs.end(), at,
                                   [](const StyleRun &run, int c) { return run.col < c; });
        if (it != runs.end() && it->col == at)
            return;
        // The new run takes over the style of the run it cuts, so splitting alone changes no cell.
        // With runs at 0 and 10, the span 3 to 6 gives runs at 0, 3, 6 and 10, of which only the
        // one at 3 is recoloured.
        const TerminalStyle style = it == runs.begin() ? defaultStyle() : std::prev(it)->style;
        runs.insert(it, StyleRun{quint16(at), style});
    };
    splitAt(from);
    splitAt(to);
    for (StyleRun &run : runs) {
        if (run.col >= from && run.col < to) {
            run.style.foreground = fg;
            run.style.background = bg;
        }
    }
    // Neighbouring runs that now look the same become one.
    auto last = std::unique(runs.begin(), runs.end(),
                            [](const StyleRun &a, const StyleRun &b) { return a.style == b.style; });
    // The first run of each equal group stays, so its column still marks where the merged run
    // starts.
    runs.erase(last, runs.end());
}

TerminalHistory::TerminalHistory(int capacity)
    : m_slots(size_t(std::max(0, capacity)))
{
}

int TerminalHistory::setCapacity(int capacity)
{
    capacity = std::max(0, capacity);
    if (capacity == this->capacity())
        return 0;
    const int keep = std::min(m_count, capacity);
    const int dropped = m_count - keep;
    std::vector<HistoryLine> slots(static_cast<size_t>(capacity));
    for (int i = 0; i < keep; ++i)
        slots[size_t(i)] = std::move(at(dropped + i));
    m_slots = std::move(slots);
    m_head = 0;
    m_count = keep;
    return dropped;
}

void TerminalHistory::clear()
{
    for (int i = 0; i < m_count; ++i)
        at(i).clear();
    m_head = 0;
    m_count = 0;
}

HistoryLine *TerminalHistory::append(bool &droppedOldest)
{
    droppedOldest = false;
    // This has to come first: the ring arithmetic below would divide by zero.
    if (m_slots.empty())
        return nullptr;
    HistoryLine *line;
    if (m_count == capacity()) {
        // The oldest line's slot becomes the newest once the head moves on: with 3 full slots and
        // head 0, slot 0 is reused and the order is 1, 2, 0.
        line = &m_slots[m_head];
        m_head = (m_head + 1) % m_slots.size();
        droppedOldest = true;
    } else {
        line = &m_slots[slot(m_count)];
        ++m_count;
    }
    line->clear();
    return line;
}

bool TerminalHistory::takeNewest(HistoryLine &out)
{
    if (m_count == 0)
        return false;
    HistoryLine &line = at(m_count - 1);
    out = line; // a copy: the slot keeps its buffers for reuse
    line.clear();
    --m_count;
    return true;
}

} // namespace tavrix
