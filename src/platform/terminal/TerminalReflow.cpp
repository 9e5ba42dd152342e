#include "platform/terminal/TerminalModel.h"

#include "platform/terminal/TerminalModelPrivate.h"

// Laying the main screen out anew at another size. libvterm 0.1 cuts rows at a narrower
// width and never gives the cut text back, so a resize gathers every line of the history
// and the screen as the terminal wrote it (rows it wrapped joined again), cuts each at the
// new width, and keeps the rows in the history ring. The screen then takes its rows back
// the one way libvterm lets cells in from outside: the lines it pops from the history
// when it grows, here from one row to the full height.

namespace tavrix {

namespace {

constexpr uint32_t RightHalf = 0xFFFFFFFFu;

bool plainStyle(const VTermScreenCell &c)
{
    return !c.attrs.bold && !c.attrs.underline && !c.attrs.italic && !c.attrs.blink && !c.attrs.reverse
        && !c.attrs.strike && VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
}

// One line as the program wrote it, over however many rows the terminal wrapped it.
struct LogicalLine {
    std::vector<VTermScreenCell> cells;
    // Cells from here on hold no character, only a colour: they fill a row, they never
    // start one.
    size_t content = 0;
    qint64 cursor = -1; // the cursor's cell, when it stands in this line

    void clear()
    {
        cells.clear();
        content = 0;
        cursor = -1;
    }
    // Appends one row of the line; a row that wraps into the next lost its last cell to
    // a wide character that did not fit there when it is empty.
    void append(const VTermScreenCell *row, int width, bool wraps, int cursorCol)
    {
        int take = width;
        if (wraps && take > 0 && row[take - 1].chars[0] == 0)
            --take;
        if (cursorCol >= 0)
            cursor = qint64(cells.size()) + cursorCol;
        cells.insert(cells.end(), row, row + take);
        if (!wraps) {
            // The row's blank end is no part of the line, unless it carries a colour.
            while (!cells.empty() && cells.back().chars[0] == 0 && plainStyle(cells.back()))
                cells.pop_back();
        }
        content = cells.size();
        while (content > 0 && cells[content - 1].chars[0] == 0)
            --content;
    }
};

// Rows of the new width in the order they are cut, each straight into the history ring.
class RowSink {
public:
    RowSink(TerminalHistory &history, int width, const VTermColor &fg, const VTermColor &bg)
        : m_history(history)
        , m_width(width)
    {
        std::memset(&m_blank, 0, sizeof m_blank);
        m_blank.width = 1;
        m_blank.fg = fg;
        m_blank.bg = bg;
        m_row.assign(size_t(width), m_blank);
    }

    qint64 rowsCut() const { return m_rows; }
    qint64 dropped() const { return m_dropped; }
    VTermScreenCell *row() { return m_row.data(); }

    void emit(bool wraps)
    {
        bool dropped = false;
        HistoryLine *line = m_history.append(dropped);
        if (dropped || !line)
            ++m_dropped;
        if (line) {
            vtermconvert::encodeLine(m_row.data(), m_width, nullptr, *line);
            line->wrapped = wraps;
        }
        ++m_rows;
        std::fill(m_row.begin(), m_row.end(), m_blank);
    }

private:
    TerminalHistory &m_history;
    int m_width;
    VTermScreenCell m_blank;
    std::vector<VTermScreenCell> m_row;
    qint64 m_rows = 0;
    qint64 m_dropped = 0;
};

// Cuts one line into rows of the sink's width. Returns the row and column of the cursor
// when the line holds it.
std::optional<std::pair<qint64, int>> layOut(const LogicalLine &line, int width, RowSink &sink)
{
    std::optional<std::pair<qint64, int>> cursor;
    const size_t n = line.cells.size();
    int col = 0;
    size_t i = 0;
    while (i < n) {
        const VTermScreenCell &cell = line.cells[i];
        const bool wide = cell.width == 2 && i + 1 < n && line.cells[i + 1].chars[0] == RightHalf;
        const int w = wide ? 2 : 1;
        if (col + w > width) {
            if (i >= line.content)
                break; // a coloured blank end is cut where the row ends
            sink.emit(true);
            col = 0;
        }
        if (line.cursor >= qint64(i) && line.cursor < qint64(i) + w)
            cursor = std::pair{sink.rowsCut(), col};
        VTermScreenCell *out = sink.row() + col;
        out[0] = cell;
        if (wide) {
            out[1] = line.cells[i + 1];
        } else {
            out[0].width = 1;
            if (out[0].chars[0] == RightHalf) // a right half whose left half is gone
                out[0].chars[0] = 0;
        }
        col += w;
        i += size_t(w);
    }
    if (line.cursor >= qint64(i) && !cursor) {
        // Beyond the text: as many cells further on, in rows of their own if need be.
        qint64 at = col + (line.cursor - qint64(i));
        while (at >= width) {
            sink.emit(true);
            at -= width;
        }
        cursor = std::pair{sink.rowsCut(), int(at)};
    }
    sink.emit(false);
    return cursor;
}

// SGR that gives the pen back as it was.
QByteArray penSequence(const VTermState *state)
{
    QByteArray sgr = "\x1b[0";
    VTermValue v;
    const auto flag = [&](VTermAttr attr, const char *code) {
        if (vterm_state_get_penattr(state, attr, &v) && v.boolean)
            sgr += code;
    };
    flag(VTERM_ATTR_BOLD, ";1");
    flag(VTERM_ATTR_ITALIC, ";3");
    flag(VTERM_ATTR_BLINK, ";5");
    flag(VTERM_ATTR_REVERSE, ";7");
    flag(VTERM_ATTR_STRIKE, ";9");
    if (vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v) && v.number)
        sgr += v.number == VTERM_UNDERLINE_DOUBLE ? ";21" : ";4";
    if (vterm_state_get_penattr(state, VTERM_ATTR_FONT, &v) && v.number > 0 && v.number <= 9)
        sgr += ';' + QByteArray::number(10 + v.number);
    const auto colour = [&](VTermAttr attr, bool foreground) {
        if (!vterm_state_get_penattr(state, attr, &v))
            return;
        const VTermColor &c = v.color;
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
            return;
        sgr += foreground ? ";38" : ";48";
        if (VTERM_COLOR_IS_INDEXED(&c))
            sgr += ";5;" + QByteArray::number(c.indexed.idx);
        else
            sgr += ";2;" + QByteArray::number(c.rgb.red) + ';' + QByteArray::number(c.rgb.green) + ';'
                 + QByteArray::number(c.rgb.blue);
    };
    colour(VTERM_ATTR_FOREGROUND, true);
    colour(VTERM_ATTR_BACKGROUND, false);
    return sgr + 'm';
}

void feedParser(VTerm *vt, const QByteArray &bytes)
{
    vterm_input_write(vt, bytes.constData(), size_t(bytes.size()));
}

QByteArray cursorTo(int row, int col)
{
    return "\x1b[" + QByteArray::number(row + 1) + ';' + QByteArray::number(col + 1) + 'H';
}

} // namespace

void TerminalModel::Private::reflow(int newCols, int newRows)
{
    VTermPos cursor;
    vterm_state_get_cursorpos(state, &cursor);
    cursor.row = std::clamp(cursor.row, 0, rows - 1);
    cursor.col = std::clamp(cursor.col, 0, cols - 1);
    // The screen's rows down to the cursor or the last that holds anything.
    int last = cursor.row;
    for (int row = rows - 1; row > last; --row) {
        if (!vterm_screen_is_eol(screen, VTermPos{row, 0})) {
            last = row;
            break;
        }
    }

    const int historyRows = history.size();
    TerminalHistory laid(std::max(0, maxLines - newRows) + newRows);
    RowSink sink(laid, newCols, defaultFg, defaultBg);
    LogicalLine line;
    std::optional<std::pair<qint64, int>> cursorAt;
    int widest = cols;
    for (int i = 0; i < historyRows; ++i)
        widest = std::max(widest, int(history.at(i).cols));
    std::vector<VTermScreenCell> cells(static_cast<size_t>(widest));
    const auto finish = [&] {
        if (auto at = layOut(line, newCols, sink))
            cursorAt = at;
        line.clear();
    };
    for (int i = 0; i < historyRows; ++i) {
        const HistoryLine &stored = history.at(i);
        const int width = std::max(1, int(stored.cols));
        vtermconvert::decodeLine(stored, width, defaultFg, defaultBg, cells.data());
        line.append(cells.data(), width, stored.wrapped, -1);
        if (!stored.wrapped)
            finish();
    }
    for (int row = 0; row <= last; ++row) {
        const OverlayCell *paint = overlayCount ? overlayRow(row) : nullptr;
        for (int col = 0; col < cols; ++col) {
            VTermScreenCell &cell = cells[size_t(col)];
            vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
            if (paint && paint[col].set) {
                cell.fg = vtermconvert::toVTermColor(paint[col].foreground, defaultFg);
                cell.bg = vtermconvert::toVTermColor(paint[col].background, defaultBg);
            }
        }
        const bool rowWraps = row < last && wraps[size_t(row)];
        line.append(cells.data(), cols, rowWraps, row == cursor.row ? cursor.col : -1);
        if (!rowWraps)
            finish();
    }

    // The rows for the screen are the newest ones, up to the cursor's or the last
    // written; libvterm pops them one by one into the top row of a screen growing from a
    // single blank row, so the first popped ends at the bottom.
    const qint64 kept = sink.rowsCut() - sink.dropped();
    const qint64 onScreen = std::min<qint64>(newRows, kept);
    const qint64 top = sink.rowsCut() - onScreen;
    const QByteArray pen = penSequence(state);
    const bool shrunk = newCols < cols || newRows < rows;
    reflowing = true;
    // A plain pen for the blank rows libvterm makes meanwhile.
    feedParser(vt, QByteArrayLiteral("\x1b[m\x1b[r\x1b[H\x1b[2J"));
    vterm_set_size(vt, 1, newCols);
    history = std::move(laid);
    poppedWraps.clear();
    vterm_set_size(vt, newRows + 1, newCols);
    // The blank row that started it is now below the popped ones: cut away with the
    // extra row, which needs the cursor elsewhere.
    feedParser(vt, QByteArrayLiteral("\x1b[H"));
    vterm_set_size(vt, newRows, newCols);
    cols = newCols;
    rows = newRows;
    wraps.assign(size_t(rows), 0);
    const size_t popped = std::min(poppedWraps.size(), size_t(rows));
    for (size_t r = 0; r < popped; ++r)
        wraps[r] = poppedWraps[popped - 1 - r];
    firstLine += sink.dropped() + history.setCapacity(std::max(0, maxLines - rows));
    reflowing = false;
    glyphRow = -1;

    int cursorRow = 0;
    int cursorCol = 0;
    if (cursorAt) {
        cursorRow = int(std::clamp<qint64>(cursorAt->first - top, 0, rows - 1));
        cursorCol = std::clamp(cursorAt->second, 0, cols - 1);
    }
    // The program's pen, whole margins, and the cursor on its character; libvterm keeps
    // a saved cursor across a resize, so after a shrink it is saved again on the screen.
    QByteArray fix = pen + "\x1b[r";
    if (shrunk)
        fix += cursorTo(cursorRow, cursorCol) + "\x1b"
                                                "7";
    fix += cursorTo(cursorRow, cursorCol);
    feedParser(vt, fix);
}

} // namespace tavrix
