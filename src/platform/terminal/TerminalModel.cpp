/*
 * Wraps a libvterm terminal and joins its screen to the scroll-back as one buffer, with lines
 * numbered from the oldest history line down to the last screen row. Remote output passes through
 * the UTF-8 guard, the sequence guard and the joiner before it reaches the parser. Readers take
 * history lines from their compact form and screen rows from libvterm, with colours painted by
 * setCellColors() laid on top. Anchors use line numbers that do not restart when old lines are
 * dropped. Changes gather as damage until takeDamage() hands them over and resets them.
 */
#include "platform/terminal/TerminalModel.h"

#include "platform/terminal/TerminalModelPrivate.h"

namespace tavrix {

namespace {

// History maps store columns in 15 bits. libvterm writes past its row when a wide
// character arrives in a terminal one column wide, so two is the least.
int clampCols(int cols) { return std::clamp(cols, 2, int(HistoryLine::ColumnMask)); }
// At least one row, as the clamps to rows - 1 in this class need a range that is not empty.
int clampRows(int rows) { return std::clamp(rows, 1, 4096); }

} // namespace

TerminalModel::TerminalModel(int cols, int rows, int maxLines, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, clampCols(cols), clampRows(rows), std::max(1, maxLines)))
{
    d->wraps.assign(size_t(d->rows), 0);
    d->vt = vterm_new(d->rows, d->cols);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Private::onOutput, d.get());
    d->state = vterm_obtain_state(d->vt);
    d->screen = vterm_obtain_screen(d->vt);
    vterm_screen_set_callbacks(d->screen, &Private::callbacks(), d.get());
    // Cell damage keeps the overlay exact: only the cells really written lose their colour.
    vterm_screen_set_damage_merge(d->screen, VTERM_DAMAGE_CELL);
    vterm_screen_enable_altscreen(d->screen, 1);
    vterm_screen_reset(d->screen, 1);
    vterm_state_get_default_colors(d->state, &d->defaultFg, &d->defaultBg);
    d->resetOverlay();
    // There is no change to announce yet, but the first takeDamage() reports everything, so a view
    // starts with a full paint.
    d->changed = false;
    d->damageAll = true;
}

TerminalModel::~TerminalModel()
{
    // This also frees the state and the screen obtained from the terminal. The private data, which
    // the callbacks point to, outlives it, as members are destroyed after this body.
    vterm_free(d->vt);
}

void TerminalModel::write(QByteArrayView utf8)
{
    // The sinks are built from the parser outwards, while the bytes run the other way: utf8Guard,
    // sequences, joiner, then libvterm.
    const ControlStringJoiner::Sink toParser = [this](const char *data, size_t len) {
        // libvterm decodes each write into a stack array as long as the write, so a write
        // of a few megabytes overflows the stack. It gets pieces of at most 64 KiB, each
        // cut before a UTF-8 lead byte so that no character is split.
        constexpr size_t Piece = 64 * 1024;
        while (len > Piece) {
            size_t cut = Piece;
            // Reading data[cut] is in bounds because len is greater than Piece here. If that byte
            // continues a character, the cut moves back to the character's lead byte, which then
            // opens the next piece.
            while (cut > 0 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80)
                --cut;
            // Only continuation bytes were found, so there is no character to keep whole; cutting
            // at the full piece keeps the loop moving.
            if (cut == 0)
                cut = Piece;
            vterm_input_write(d->vt, data, cut);
            data += cut;
            len -= cut;
        }
        vterm_input_write(d->vt, data, len);
    };
    const ControlSequenceGuard::Sink toJoiner = [&](const char *data, size_t len) {
        d->joiner.feed(QByteArrayView(data, qsizetype(len)), toParser);
    };
    const ControlSequenceGuard::Room room = [this] {
        VTermPos pos;
        vterm_state_get_cursorpos(d->state, &pos);
        // The cells from the cursor to the right margin, its own included: 5 for column 75 of 80.
        // It is asked of libvterm at each call, since the cursor moves as bytes are parsed during
        // the same write.
        return d->cols - pos.col;
    };
    // The budget is one screenful of cells, 1920 at 80 by 24, and is set again for each write
    // because the size may have changed.
    d->sequences.setRepeatBudget(qsizetype(d->rows) * d->cols);
    d->utf8Guard.feed(utf8, [&](QByteArrayView bytes) { d->sequences.feed(bytes, toJoiner, room); });
    d->finishChange();
}

void TerminalModel::write(QStringView text)
{
    write(QByteArrayView(text.toUtf8()));
}

void TerminalModel::setOutputHandler(OutputHandler handler)
{
    d->output = std::move(handler);
}

void TerminalModel::setResizeHandler(ResizeHandler handler)
{
    d->resizeHandler = std::move(handler);
}

void TerminalModel::resize(int cols, int rows, int pixelWidth, int pixelHeight)
{
    cols = clampCols(cols);
    rows = clampRows(rows);
    // Compared after clamping, so a request that ends up at the present size does nothing and the
    // resize handler is not called.
    if (cols == d->cols && rows == d->rows)
        return;
    // The overlay starts afresh at the new size; libvterm moves rects of either size
    // meanwhile.
    d->overlayCount = 0;
    if (d->alt)
        resizeAlternate(cols, rows);
    else
        d->reflow(cols, rows);
    d->resetOverlay();
    d->markAll();
    d->finishChange();
    // The handler comes last, when the model already has its new size, and it gets the clamped
    // columns and rows rather than the requested ones.
    if (d->resizeHandler)
        d->resizeHandler(cols, rows, pixelWidth, pixelHeight);
}

void TerminalModel::resizeAlternate(int cols, int rows)
{
    const int oldCols = d->cols;
    const int oldRows = d->rows;
    vterm_set_size(d->vt, rows, cols);
    d->cols = cols;
    d->rows = rows;
    // The main screen behind is cut by libvterm; rows that were cut no longer wrap.
    d->wraps.resize(size_t(rows), 0);
    // The marks say that a row was wrapped at the right margin; once that margin has moved, they
    // no longer hold for any row.
    if (cols != oldCols)
        std::fill(d->wraps.begin(), d->wraps.end(), 0);
    d->resetOverlay();
    // libvterm keeps the scrolling margins and the saved cursor across a resize; either
    // then makes the next output write outside the screen's memory. Like xterm, reset the
    // margins and keep the cursor on the screen; after a shrink, save the cursor again
    // inside the screen, at the place the main screen is to come back to.
    const bool shrunk = cols < oldCols || rows < oldRows;
    VTermPos cursor;
    vterm_state_get_cursorpos(d->state, &cursor);
    auto moveTo = [&](VTermPos pos) -> QByteArray {
        // The sequence counts from 1, so row 5, column 9 is sent as 6;10.
        return "\x1b[" + QByteArray::number(std::clamp(pos.row, 0, rows - 1) + 1) + ';'
             + QByteArray::number(std::clamp(pos.col, 0, cols - 1) + 1) + 'H';
    };
    // The order matters: resetting the margins sends the cursor home, and saving needs it at the
    // saved place, so the move to the real cursor position has to be the last one.
    QByteArray fix = "\x1b[r";
    if (shrunk) {
        // The literal is split because a hex escape takes in all hex digits that follow; in one
        // piece, the 7 would become part of the escape.
        fix += moveTo(d->altEntryCursor) + "\x1b"
                                           "7";
        d->altEntryCursor.row = std::clamp(d->altEntryCursor.row, 0, rows - 1);
        d->altEntryCursor.col = std::clamp(d->altEntryCursor.col, 0, cols - 1);
    }
    fix += moveTo(cursor);
    vterm_input_write(d->vt, fix.constData(), size_t(fix.size()));
    // Screen and history together stay within maxLines: 1000 lines with 40 rows leave 960 for the
    // history. Lines dropped by this are added to firstLine, so that the numbering goes on and a
    // kept line does not take over a dropped one's number.
    d->firstLine += d->history.setCapacity(std::max(0, d->maxLines - rows));
}

int TerminalModel::cols() const { return d->cols; }
int TerminalModel::rows() const { return d->rows; }
int TerminalModel::maxLines() const { return d->maxLines; }
int TerminalModel::historySize() const { return d->alt ? 0 : d->history.size(); }
int TerminalModel::lineCount() const { return historySize() + d->rows; }
bool TerminalModel::isAltScreen() const { return d->alt; }
bool TerminalModel::isCursorVisible() const { return d->cursorVisible; }

QPoint TerminalModel::cursorCell() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(d->state, &pos);
    return QPoint(std::clamp(pos.col, 0, d->cols - 1), std::clamp(pos.row, 0, d->rows - 1));
}

TerminalPosition TerminalModel::cursorPosition() const
{
    const QPoint cell = cursorCell();
    return TerminalPosition{historySize() + cell.y(), cell.x()};
}

void TerminalModel::setCursor(int col, int row)
{
    // Moves the cursor the way a program would, with a 1-based cursor position sequence, so
    // libvterm's own state stays the only record of where it is.
    const QByteArray seq = "\x1b[" + QByteArray::number(std::clamp(row, 0, d->rows - 1) + 1) + ';'
                         + QByteArray::number(std::clamp(col, 0, d->cols - 1) + 1) + 'H';
    vterm_input_write(d->vt, seq.constData(), size_t(seq.size()));
    d->finishChange();
}

void TerminalModel::clear()
{
    // The size must be read before the history is emptied. The cleared lines count as dropped, as
    // in resizeAlternate(), so their numbers are not used again.
    d->firstLine += d->history.size();
    d->history.clear();
    std::fill(d->wraps.begin(), d->wraps.end(), 0);
    d->glyphRow = -1;
    // The input filters start afresh, so that output from before the clear does not run into what
    // comes after it.
    d->joiner.reset();
    d->sequences.reset();
    d->utf8Guard.reset();
    static const char home[] = "\x1b[H\x1b[2J";
    // The array's size includes the closing NUL, which must not be sent.
    vterm_input_write(d->vt, home, sizeof home - 1);
    d->clearOverlay();
    d->bufferWasReset = true;
    d->markAll();
    d->finishChange();
}

void TerminalModel::readLine(int line, std::vector<TerminalCell> &out) const
{
    // The result has exactly cols() cells, whatever the line; one outside the buffer gives empty
    // cells.
    out.resize(size_t(d->cols));
    if (line < 0 || line >= lineCount()) {
        std::fill(out.begin(), out.end(), TerminalCell{});
        return;
    }
    if (d->onMainScreenHistory(line))
        d->history.at(line).decode(out.data(), d->cols);
    else
        d->readScreenRow(d->screenRowOf(line), out.data());
}

TerminalCell TerminalModel::cell(int line, int col) const
{
    if (line < 0 || line >= lineCount() || col < 0 || col >= d->cols)
        return {};
    if (d->onMainScreenHistory(line)) {
        // The whole stored line is decoded to get one cell. The scratch buffer is shared with
        // lineText(), so its content holds only until the next such call.
        readLine(line, d->scratch);
        return d->scratch[size_t(col)];
    }
    VTermScreenCell raw;
    vterm_screen_get_cell(d->screen, VTermPos{d->screenRowOf(line), col}, &raw);
    TerminalCell out;
    vtermconvert::toCell(raw, out);
    if (out.width == 0) { // a right half counts only beside its left half
        TerminalCell left;
        if (col > 0 && vterm_screen_get_cell(d->screen, VTermPos{d->screenRowOf(line), col - 1}, &raw))
            vtermconvert::toCell(raw, left);
        if (left.width != 2)
            out.width = 1;
    }
    // The count of painted cells lets an unpainted screen skip the lookup. Paint replaces the two
    // colours only; the rest of the style stays as the program set it.
    if (d->overlayCount) {
        const OverlayCell &paint = d->overlayRow(d->screenRowOf(line))[col];
        if (paint.set) {
            out.style.foreground = paint.foreground;
            out.style.background = paint.background;
        }
    }
    return out;
}

bool TerminalModel::lineWraps(int line) const
{
    return line < lineCount() && d->lineWraps(line);
}

TerminalLineText TerminalModel::lineText(int line) const
{
    TerminalLineText result;
    if (line < 0 || line >= lineCount())
        return result;
    if (d->onMainScreenHistory(line)) {
        // A line kept from a wider terminal shows only the columns there are now.
        const HistoryLine &stored = d->history.at(line);
        qsizetype units = 0;
        // Units are stored in column order, so the first one past the present width ends the text.
        while (units < stored.text.size() && stored.columnOf(int(units)) < d->cols)
            ++units;
        result.text = stored.text.left(units);
        result.cells.resize(units);
        for (qsizetype i = 0; i < units; ++i)
            result.cells[i] = stored.columnOf(int(i));
        return result;
    }
    readLine(line, d->scratch);
    // cells gets one column per UTF-16 unit, so a surrogate pair enters its column twice. Cells
    // without a character add nothing: "a", an empty cell and "b" give the text "ab" with columns
    // 0 and 2.
    for (int col = 0; col < d->cols; ++col) {
        const TerminalCell &c = d->scratch[size_t(col)];
        for (int i = 0; i < c.charCount; ++i) {
            const char32_t cp = c.chars[size_t(i)];
            if (QChar::requiresSurrogates(cp)) {
                result.text.append(QChar(QChar::highSurrogate(cp)));
                result.text.append(QChar(QChar::lowSurrogate(cp)));
                result.cells.append(col);
                result.cells.append(col);
            } else {
                result.text.append(QChar(char16_t(cp)));
                result.cells.append(col);
            }
        }
    }
    return result;
}

QString TerminalModel::text(const TerminalRange &range) const
{
    const int count = lineCount();
    TerminalRange r = range.normalized();
    // A range wholly above or below the buffer gives no text; one that overlaps it is cut to the
    // buffer just below.
    if (r.isEmpty() || r.end.line < 0 || r.begin.line >= count)
        return {};
    if (r.begin.line < 0)
        r.begin = {0, 0};
    if (r.end.line >= count)
        r.end = {count - 1, d->cols};
    QString out;
    std::vector<TerminalCell> cells;
    for (int line = r.begin.line; line <= r.end.line; ++line) {
        // A line the terminal wrapped is joined to the next one without a break, so a long command
        // comes out as it was typed.
        if (line > r.begin.line && !d->lineWraps(line - 1))
            out.append(QLatin1Char('\n'));
        readLine(line, cells);
        const int from = line == r.begin.line ? std::clamp(r.begin.col, 0, d->cols) : 0;
        const int to = line == r.end.line ? std::clamp(r.end.col, 0, d->cols) : d->cols;
        // Marks the length up to the last real character of this line. Cells without one are added
        // as spaces, and those after the last character are cut again, while gaps between
        // characters stay. Starting from the current length protects the earlier lines and the
        // line break.
        qsizetype keep = out.size();
        for (int col = from; col < to; ++col) {
            const TerminalCell &c = cells[size_t(col)];
            // The right half of a wide character has no text of its own; its left half has already
            // been added.
            if (c.width == 0)
                continue;
            if (!c.hasCharacter()) {
                out.append(QLatin1Char(' '));
                continue;
            }
            for (int i = 0; i < c.charCount; ++i)
                out.append(QString::fromUcs4(&c.chars[size_t(i)], 1));
            keep = out.size();
        }
        out.truncate(keep);
    }
    return out;
}

QString TerminalModel::bufferText() const
{
    // The end column is exclusive, so cols() takes in the whole last line.
    return text(TerminalRange{{0, 0}, {lineCount() - 1, d->cols}});
}

TerminalColor TerminalModel::foreground(int line, int col) const
{
    // Goes through cell(), so a painted colour wins over the program's, and a position outside the
    // buffer gives the colour of an empty cell.
    return cell(line, col).style.foreground;
}

TerminalColor TerminalModel::background(int line, int col) const
{
    return cell(line, col).style.background;
}

void TerminalModel::setCellColors(int line, int col, int count, TerminalColor fg, TerminalColor bg)
{
    if (line < 0 || line >= lineCount())
        return;
    const int from = std::max(0, col);
    const int to = std::min(d->cols, col + count);
    if (from >= to)
        return;
    if (d->onMainScreenHistory(line)) {
        HistoryLine &stored = d->history.at(line);
        // Columns past the stored line's end have no style to change. A span that lies wholly
        // there leaves this true, and nothing is repainted.
        bool same = true;
        for (int c = from; c < std::min<int>(to, stored.cols) && same; ++c) {
            const TerminalStyle &style = stored.styleAt(c);
            same = style.foreground == fg && style.background == bg;
        }
        if (same)
            return;
        stored.setColors(from, to - from, fg, bg);
        // Damage is kept by screen row, and a history line has none, so everything is marked.
        d->markAll();
    } else {
        const int row = d->screenRowOf(line);
        OverlayCell *paint = d->overlayRow(row);
        bool any = false;
        for (int c = from; c < to; ++c) {
            if (paint[c].set && paint[c].foreground == fg && paint[c].background == bg)
                continue;
            // overlayCount counts painted cells, so only a cell that had no paint yet raises it;
            // repainting one must not.
            if (!paint[c].set)
                ++d->overlayCount;
            paint[c] = OverlayCell{fg, bg, true};
            any = true;
        }
        if (!any)
            return;
        // One span covers the whole request, even if some cells in it already had these colours.
        d->addDamage(row, from, row + 1, to);
    }
    Q_EMIT updated();
}

TerminalAnchor TerminalModel::anchor(const TerminalPosition &position) const
{
    return TerminalAnchor{d->lineBase() + position.line, position.col, d->alt};
}

std::optional<TerminalPosition> TerminalModel::resolve(const TerminalAnchor &anchor) const
{
    if (anchor.altScreen != d->alt)
        return std::nullopt;
    const qint64 line = anchor.line - d->lineBase();
    if (line < 0 || line >= lineCount())
        return std::nullopt;
    // The column is returned as it was stored and may lie past the present width, so callers clamp
    // it, as TerminalController::selection() does.
    return TerminalPosition{int(line), anchor.col};
}

std::optional<TerminalPosition> TerminalModel::resolveClamped(const TerminalAnchor &anchor) const
{
    if (anchor.altScreen != d->alt)
        return std::nullopt;
    const qint64 line = anchor.line - d->lineBase();
    // Unlike resolve(), a line that has left the buffer goes to the nearer end, which lets a range
    // keep its remaining part.
    if (line < 0)
        return TerminalPosition{0, 0};
    if (line >= lineCount())
        return TerminalPosition{lineCount() - 1, d->cols};
    return TerminalPosition{int(line), anchor.col};
}

TerminalDamage TerminalModel::takeDamage()
{
    TerminalDamage damage;
    for (int row = 0; row < int(d->rowDamage.size()); ++row) {
        Private::Span &span = d->rowDamage[size_t(row)];
        // Spans are cut to the present width, and empty ones are left out of the result.
        const int from = std::max(0, span.from);
        const int to = std::min(d->cols, span.to);
        if (from < to)
            damage.rows.append(QRect(from, row, to - from, 1));
        // Each span is reset whether or not it was reported, so the next call returns only what
        // changes from here on.
        span = {};
    }
    damage.linesScrolled = d->linesScrolled;
    damage.all = d->damageAll;
    d->linesScrolled = 0;
    d->damageAll = false;
    d->changed = false;
    return damage;
}

} // namespace tavrix
