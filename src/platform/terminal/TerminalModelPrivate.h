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
        : q(owner), cols(c), rows(r), maxLines(max), history(std::max(0, max - r))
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
    void addCellDamage(VTermPos p) { addDamage(p.row, p.col, p.row + 1, std::min(cols, p.col + 2)); }
    void markAll()
    {
        damageAll = true;
        changed = true;
    }

    OverlayCell *overlayRow(int row) { return overlay.data() + size_t(row) * size_t(cols); }
    void clearOverlay()
    {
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
    static int onDamage(VTermRect rect, void *user)
    {
        auto *p = static_cast<Private *>(user);
        p->addDamage(rect);
        if (p->overlayCount)
            p->clearOverlay(rect);
        return 1;
    }
    static int onMoveRect(VTermRect dest, VTermRect src, void *user)
    {
        auto *p = static_cast<Private *>(user);
        if (p->overlayCount)
            p->moveOverlay(dest, src);
        p->pushesSinceMove = 0;
        p->addDamage(dest);
        return 1;
    }
    static int onMoveCursor(VTermPos pos, VTermPos oldpos, int, void *user)
    {
        auto *p = static_cast<Private *>(user);
        p->addCellDamage(oldpos);
        p->addCellDamage(pos);
        return 1;
    }
    static int onTermProp(VTermProp prop, VTermValue *val, void *user)
    {
        auto *p = static_cast<Private *>(user);
        if (prop == VTERM_PROP_ALTSCREEN) {
            p->alt = val->boolean;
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
        const int row = p->pushesSinceMove++;
        ++p->linesScrolled;
        p->changed = true;
        bool dropped = false;
        HistoryLine *line = p->history.append(dropped);
        if (dropped || !line)
            ++p->firstLine;
        if (!line)
            return 1;
        const OverlayCell *paint =
            p->overlayCount && row < p->rows && cols == p->cols ? p->overlayRow(row) : nullptr;
        vtermconvert::encodeLine(cells, cols, paint, *line);
        return 1;
    }
    static int onPopLine(int cols, VTermScreenCell *cells, void *user)
    {
        auto *p = static_cast<Private *>(user);
        HistoryLine line;
        if (!p->history.takeNewest(line))
            return 0;
        vtermconvert::decodeLine(line, cols, p->defaultFg, p->defaultBg, cells);
        p->markAll();
        return 1;
    }
    static const VTermScreenCallbacks &callbacks()
    {
        static const VTermScreenCallbacks table = {
            &onDamage, &onMoveRect, &onMoveCursor, &onTermProp, nullptr, nullptr, &onPushLine, &onPopLine,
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
