#pragma once

// Inside of TerminalModel, shared by its source files; nothing else includes this.

#include "platform/terminal/ControlSequenceGuard.h"
#include "platform/terminal/ControlStringJoiner.h"
#include "platform/terminal/TerminalHistory.h"
#include "platform/terminal/TerminalModel.h"
#include "platform/terminal/Utf8StreamGuard.h"
#include "platform/terminal/VTermConvert.h"

#include <vterm.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace tavrix {

using vtermconvert::OverlayCell;

struct TerminalModel::Private {
    TerminalModel *q;
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    VTermState *state = nullptr;
    int cols;
    int rows;
    int maxLines;
    TerminalHistory history;
    qint64 firstLine = 0; // number of the oldest kept main-screen line since the start
    bool alt = false;
    bool cursorVisible = true;
    VTermPos altEntryCursor{0, 0};
    bool bufferWasReset = false;

    std::vector<OverlayCell> overlay;
    int overlayCount = 0;
    int pushesSinceMove = 0;

    // Which rows of the main screen the terminal wrapped into the next one, so that a
    // resize can lay each line out anew. libvterm 0.1 keeps no such mark: a wrap shows
    // as a character drawn at the left of the next row while the cursor was known to
    // stand at the right margin, with no cursor move reported in between.
    std::vector<quint8> wraps;
    int glyphRow = -1; // where the last character was drawn if it ended at or next to the
                       // right margin; -1 otherwise or when unknown
    int glyphCol = 0;
    int glyphEnd = 0; // the column after it
    bool reflowing = false;
    std::vector<quint8> poppedWraps;
    TerminalModel::MouseTracking mouse = TerminalModel::MouseTracking::None;

    // Changed columns [from, to) of each screen row since the view last took them.
    struct Span {
        int from = INT_MAX;
        int to = -1;
    };
    std::vector<Span> rowDamage;
    int linesScrolled = 0;
    bool damageAll = false;
    bool changed = false;

    OutputHandler output;
    ResizeHandler resizeHandler;
    bool probing = false;
    bool probeAnswered = false;
    ControlSequenceGuard sequences;
    ControlStringJoiner joiner;
    Utf8StreamGuard utf8Guard;
    VTermColor defaultFg{};
    VTermColor defaultBg{};
    mutable std::vector<TerminalCell> scratch;

    Private(TerminalModel *owner, int c, int r, int max)
        : q(owner)
        , cols(c)
        , rows(r)
        , maxLines(max)
        , history(std::max(0, max - r))
    {
    }

    void addDamage(int top, int left, int bottom, int right) // bottom and right exclusive
    {
        changed = true;
        top = std::max(0, top);
        bottom = std::min(bottom, int(rowDamage.size()));
        for (int row = top; row < bottom; ++row) {
            Span &span = rowDamage[size_t(row)];
            span.from = std::min(span.from, left);
            span.to = std::max(span.to, right);
        }
    }
    void addDamage(const VTermRect &r) { addDamage(r.start_row, r.start_col, r.end_row, r.end_col); }
    // The cell at p and the one after it, where a wide character's right half may stand.
    // One row, so no loop over rows: the cursor reports this twice for each of its moves.
    void addCellDamage(VTermPos p)
    {
        changed = true;
        if (p.row < 0 || size_t(p.row) >= rowDamage.size())
            return;
        Span &span = rowDamage[size_t(p.row)];
        span.from = std::min(span.from, p.col);
        span.to = std::max(span.to, std::min(cols, p.col + 2));
    }
    void markAll()
    {
        damageAll = true;
        changed = true;
    }

    OverlayCell *overlayRow(int row) { return overlay.data() + size_t(row) * size_t(cols); }
    void clearOverlay()
    {
        // The count is of the cells set, so none is set when it is zero; this runs at
        // every switch of screens, which full-screen programs make often.
        if (overlayCount == 0)
            return;
        std::fill(overlay.begin(), overlay.end(), OverlayCell{});
        overlayCount = 0;
    }
    void resetOverlay()
    {
        overlay.assign(size_t(rows) * size_t(cols), OverlayCell{});
        overlayCount = 0;
        rowDamage.assign(size_t(rows), Span{});
    }
    void clearOverlay(const VTermRect &r)
    {
        for (int row = std::max(0, r.start_row); row < std::min(rows, r.end_row); ++row) {
            OverlayCell *line = overlayRow(row);
            for (int col = std::max(0, r.start_col); col < std::min(cols, r.end_col); ++col) {
                if (line[col].set) {
                    line[col] = {};
                    --overlayCount;
                }
            }
        }
    }
    void moveOverlay(const VTermRect &dest, const VTermRect &src)
    {
        const int height = dest.end_row - dest.start_row;
        const int width = dest.end_col - dest.start_col;
        if (height <= 0 || width <= 0)
            return;
        // Copy in the order that never reads a row already overwritten.
        const bool up = dest.start_row <= src.start_row;
        for (int i = 0; i < height; ++i) {
            const int k = up ? i : height - 1 - i;
            std::memmove(overlayRow(dest.start_row + k) + dest.start_col, overlayRow(src.start_row + k) + src.start_col,
                         size_t(width) * sizeof(OverlayCell));
        }
        overlayCount = int(std::count_if(overlay.begin(), overlay.end(), [](const OverlayCell &c) { return c.set; }));
    }

    bool onMainScreenHistory(int line) const { return !alt && line >= 0 && line < history.size(); }
    int screenRowOf(int line) const { return alt ? line : line - history.size(); }
    qint64 lineBase() const { return alt ? 0 : firstLine; }

    void readScreenRow(int row, TerminalCell *out) const
    {
        VTermScreenCell cell;
        const OverlayCell *paint = overlayCount ? overlay.data() + size_t(row) * size_t(cols) : nullptr;
        for (int col = 0; col < cols; ++col) {
            vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
            vtermconvert::toCell(cell, out[col]);
            // libvterm leaves the right half behind when a deletion takes the left half
            // away; alone it is an empty cell.
            if (out[col].width == 0 && (col == 0 || out[col - 1].width != 2))
                out[col].width = 1;
            if (paint && paint[col].set) {
                out[col].style.foreground = paint[col].foreground;
                out[col].style.background = paint[col].background;
            }
        }
    }

    void send(QByteArrayView bytes) const
    {
        if (output && !bytes.isEmpty())
            output(bytes);
    }

    void finishChange()
    {
        vterm_screen_flush_damage(screen);
        pushesSinceMove = 0;
        if (bufferWasReset) {
            bufferWasReset = false;
            Q_EMIT q->bufferReset();
        }
        if (changed)
            Q_EMIT q->updated();
    }

    // libvterm callbacks
    void trackWraps(const VTermRect &r)
    {
        const int width = r.end_col - r.start_col;
        if (r.end_row - r.start_row == 1 && width >= 1 && width <= 2 && width < cols) {
            // A character, or an erase of a cell or two where the cursor stands.
            // It lands at the left of the next row because it did not fit after the last.
            if (r.start_col == 0 && glyphRow >= 0 && glyphEnd + width > cols && r.start_row == glyphRow + 1)
                wraps[size_t(glyphRow)] = 1;
            // Only a character that ends at the margin, or a cell short of it, can leave
            // no room for the next one; any other is forgotten at once, as this runs for
            // every character drawn.
            if (r.end_col + 1 >= cols) {
                glyphRow = r.start_row;
                glyphCol = r.start_col;
                glyphEnd = r.end_col;
            } else {
                glyphRow = -1;
            }
            return;
        }
        // Rows erased from margin to margin start afresh.
        if (r.start_col <= 0 && r.end_col >= cols) {
            for (int row = std::max(0, r.start_row); row < std::min(rows, r.end_row); ++row)
                wraps[size_t(row)] = 0;
        }
    }
    void moveWraps(const VTermRect &dest, const VTermRect &src)
    {
        if (dest.start_col != 0 || dest.end_col != cols)
            return; // a move inside rows keeps where they wrap
        const int height = dest.end_row - dest.start_row;
        if (height <= 0)
            return;
        std::memmove(wraps.data() + dest.start_row, wraps.data() + src.start_row, size_t(height));
        if (glyphRow >= src.start_row && glyphRow < src.end_row)
            glyphRow += dest.start_row - src.start_row;
    }
    bool lineWraps(int line) const
    {
        if (alt || line < 0)
            return false;
        if (line < history.size())
            return history.at(line).wrapped;
        const int row = line - history.size();
        return row < rows && wraps[size_t(row)];
    }

    Q_NEVER_INLINE void damage(const VTermRect &rect)
    {
        if (reflowing)
            return;
        addDamage(rect);
        if (overlayCount)
            clearOverlay(rect);
        if (!alt)
            trackWraps(rect);
    }
    static int onDamage(VTermRect rect, void *user)
    {
        auto *p = static_cast<Private *>(user);
        // A character drawn clear of both margins, by far the most frequent damage, takes
        // the short way: it is nowhere near a wrap.
        const int row = rect.start_row;
        if (rect.end_row == row + 1 && rect.start_col > 0 && rect.end_col + 1 < p->cols
            && rect.end_col - rect.start_col <= 2 && row >= 0 && size_t(row) < p->rowDamage.size() && !p->overlayCount
            && !p->reflowing) {
            p->changed = true;
            Span &span = p->rowDamage[size_t(row)];
            span.from = std::min(span.from, rect.start_col);
            span.to = std::max(span.to, rect.end_col);
            p->glyphRow = -1;
            return 1;
        }
        p->damage(rect);
        return 1;
    }
    static int onMoveRect(VTermRect dest, VTermRect src, void *user)
    {
        auto *p = static_cast<Private *>(user);
        if (p->reflowing)
            return 1;
        if (p->overlayCount)
            p->moveOverlay(dest, src);
        if (!p->alt)
            p->moveWraps(dest, src);
        p->pushesSinceMove = 0;
        p->addDamage(dest);
        return 1;
    }
    static int onMoveCursor(VTermPos pos, VTermPos oldpos, int, void *user)
    {
        auto *p = static_cast<Private *>(user);
        if (p->reflowing)
            return 1;
        // A text run reports the cursor where its last character left it: after it, or
        // on it at the right margin, where it waits to wrap. Any other move is the
        // program's, and what it draws next is no wrap.
        const bool leftByText = pos.row == p->glyphRow
                             && (p->glyphEnd == p->cols ? pos.col == p->glyphCol : pos.col == p->glyphEnd);
        if (!leftByText)
            p->glyphRow = -1;
        p->addCellDamage(oldpos);
        p->addCellDamage(pos);
        return 1;
    }
    static int onTermProp(VTermProp prop, VTermValue *val, void *user)
    {
        auto *p = static_cast<Private *>(user);
        if (p->reflowing)
            return 1;
        if (prop == VTERM_PROP_MOUSE) {
            p->mouse = TerminalModel::MouseTracking(std::clamp(val->number, 0, 3));
            p->changed = true;
        } else if (prop == VTERM_PROP_ALTSCREEN) {
            p->alt = val->boolean;
            p->glyphRow = -1;
            if (p->alt) // where the main screen's cursor is saved
                vterm_state_get_cursorpos(p->state, &p->altEntryCursor);
            p->clearOverlay();
            p->bufferWasReset = true;
            p->markAll();
        } else if (prop == VTERM_PROP_CURSORVISIBLE) {
            p->cursorVisible = val->boolean;
            VTermPos pos;
            vterm_state_get_cursorpos(p->state, &pos);
            p->addCellDamage(pos);
        }
        return 1;
    }
    static int onPushLine(int cols, const VTermScreenCell *cells, void *user)
    {
        auto *p = static_cast<Private *>(user);
        if (p->reflowing)
            return 1;
        const int row = p->pushesSinceMove++;
        ++p->linesScrolled;
        p->changed = true;
        bool dropped = false;
        HistoryLine *line = p->history.append(dropped);
        if (dropped || !line)
            ++p->firstLine;
        if (!line)
            return 1;
        const OverlayCell *paint = p->overlayCount && row < p->rows && cols == p->cols ? p->overlayRow(row) : nullptr;
        vtermconvert::encodeLine(cells, cols, paint, *line);
        line->wrapped = row < p->rows && cols == p->cols && p->wraps[size_t(row)];
        return 1;
    }
    static int onPopLine(int cols, VTermScreenCell *cells, void *user)
    {
        auto *p = static_cast<Private *>(user);
        // Lines come back only while a resize lays the screen out anew.
        if (!p->reflowing)
            return 0;
        HistoryLine line;
        if (!p->history.takeNewest(line))
            return 0;
        vtermconvert::decodeLine(line, cols, p->defaultFg, p->defaultBg, cells);
        p->poppedWraps.push_back(line.wrapped ? 1 : 0);
        return 1;
    }

    // Lays the main screen and the history out at a new size (TerminalReflow.cpp).
    void reflow(int newCols, int newRows);
    static const VTermScreenCallbacks &callbacks()
    {
        static const VTermScreenCallbacks table = {
            &onDamage,
            &onMoveRect,
            &onMoveCursor,
            &onTermProp,
            nullptr,
            nullptr,
            &onPushLine,
            &onPopLine,
        };
        return table;
    }
    static void onOutput(const char *bytes, size_t len, void *user)
    {
        auto *p = static_cast<Private *>(user);
        if (p->probing) {
            p->probeAnswered = true;
            return;
        }
        p->send(QByteArrayView(bytes, qsizetype(len)));
    }
};

} // namespace tavrix
