#include "platform/terminal/VTermConvert.h"

#include <cstring>
#include <vector>

namespace tavrix::vtermconvert {

namespace {

constexpr uint32_t ContinuationCell = 0xFFFFFFFFu;

bool sameRawStyle(const VTermScreenCell &a, const VTermScreenCell &b)
{
    return std::memcmp(&a.attrs, &b.attrs, sizeof a.attrs) == 0 && std::memcmp(&a.fg, &b.fg, sizeof a.fg) == 0
        && std::memcmp(&a.bg, &b.bg, sizeof a.bg) == 0;
}

} // namespace

TerminalColor toColor(const VTermColor &color, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return {};
    if (VTERM_COLOR_IS_INDEXED(&color))
        return TerminalColor::indexed(color.indexed.idx);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

VTermColor toVTermColor(TerminalColor color, const VTermColor &defaultColor)
{
    VTermColor out = defaultColor;
    switch (color.kind()) {
    case TerminalColor::Kind::Default:
        break;
    case TerminalColor::Kind::Indexed:
        vterm_color_indexed(&out, color.index());
        break;
    case TerminalColor::Kind::Rgb:
        vterm_color_rgb(&out, quint8(color.rgbValue() >> 16), quint8(color.rgbValue() >> 8),
                        quint8(color.rgbValue()));
        break;
    }
    return out;
}

TerminalStyle toStyle(const VTermScreenCell &cell)
{
    TerminalStyle style;
    style.foreground = toColor(cell.fg, true);
    style.background = toColor(cell.bg, false);
    TerminalAttributes attrs;
    if (cell.attrs.bold)
        attrs |= TerminalAttribute::Bold;
    if (cell.attrs.italic)
        attrs |= TerminalAttribute::Italic;
    if (cell.attrs.underline == VTERM_UNDERLINE_DOUBLE)
        attrs |= TerminalAttribute::DoubleUnderline;
    else if (cell.attrs.underline != VTERM_UNDERLINE_OFF)
        attrs |= TerminalAttribute::Underline;
    if (cell.attrs.blink)
        attrs |= TerminalAttribute::Blink;
    if (cell.attrs.reverse)
        attrs |= TerminalAttribute::Reverse;
    if (cell.attrs.strike)
        attrs |= TerminalAttribute::Strike;
    style.attributes = attrs;
    return style;
}

void toCell(const VTermScreenCell &in, TerminalCell &out)
{
    out.style = toStyle(in);
    out.charCount = 0;
    if (in.chars[0] == ContinuationCell) {
        out.width = 0;
        return;
    }
    out.width = quint8(in.width == 2 ? 2 : 1);
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && in.chars[i]; ++i)
        out.chars[size_t(out.charCount++)] = in.chars[i];
}

void encodeLine(const VTermScreenCell *cells, int cols, const OverlayCell *overlay, HistoryLine &line)
{
    line.cols = quint16(cols);
    bool plain = true; // every unit so far sits in the cell of its own index
    TerminalStyle style;
    for (int col = 0; col < cols; ++col) {
        const VTermScreenCell &cell = cells[col];
        const bool painted = overlay && overlay[col].set;
        const bool paintedBefore = overlay && col > 0 && overlay[col - 1].set;
        if (col == 0 || painted || paintedBefore || !sameRawStyle(cell, cells[col - 1])) {
            TerminalStyle next = toStyle(cell);
            if (painted) {
                next.foreground = overlay[col].foreground;
                next.background = overlay[col].background;
            }
            if (col == 0 || !(next == style))
                line.runs.push_back({quint16(col), next});
            style = next;
        }
        const uint32_t first = cell.chars[0];
        if (first == 0 || first == ContinuationCell)
            continue;
        const quint16 wide = cell.width == 2 ? HistoryLine::WideFlag : 0;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
            const char32_t cp = cell.chars[i];
            const bool pair = QChar::requiresSurrogates(cp);
            const qsizetype unit = line.text.size();
            if (plain && (unit != col || wide || pair || i > 0)) {
                plain = false;
                line.map.resize(size_t(unit));
                for (qsizetype u = 0; u < unit; ++u)
                    line.map[size_t(u)] = quint16(u);
            }
            if (pair) {
                line.text.append(QChar(QChar::highSurrogate(cp)));
                line.text.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                line.text.append(QChar(char16_t(cp)));
            }
            if (!plain) {
                line.map.push_back(quint16(col) | (i == 0 ? wide : 0));
                if (pair)
                    line.map.push_back(quint16(col));
            }
        }
    }
}

void decodeLine(const HistoryLine &line, int cols, const VTermColor &defaultFg, const VTermColor &defaultBg,
                VTermScreenCell *cells)
{
    std::vector<TerminalCell> decoded(static_cast<size_t>(cols));
    line.decode(decoded.data(), cols);
    for (int col = 0; col < cols; ++col) {
        const TerminalCell &in = decoded[size_t(col)];
        VTermScreenCell &out = cells[col];
        std::memset(&out, 0, sizeof out);
        if (in.width == 0) {
            out.chars[0] = ContinuationCell;
        } else {
            for (int i = 0; i < in.charCount && i < VTERM_MAX_CHARS_PER_CELL; ++i)
                out.chars[i] = in.chars[size_t(i)];
        }
        out.width = char(in.width == 2 ? 2 : 1);
        const TerminalAttributes attrs = in.style.attributes;
        out.attrs.bold = attrs.testFlag(TerminalAttribute::Bold);
        out.attrs.italic = attrs.testFlag(TerminalAttribute::Italic);
        out.attrs.underline = attrs.testFlag(TerminalAttribute::DoubleUnderline) ? VTERM_UNDERLINE_DOUBLE
                            : attrs.testFlag(TerminalAttribute::Underline)       ? VTERM_UNDERLINE_SINGLE
                                                                                 : VTERM_UNDERLINE_OFF;
        out.attrs.blink = attrs.testFlag(TerminalAttribute::Blink);
        out.attrs.reverse = attrs.testFlag(TerminalAttribute::Reverse);
        out.attrs.strike = attrs.testFlag(TerminalAttribute::Strike);
        out.fg = toVTermColor(in.style.foreground, defaultFg);
        out.bg = toVTermColor(in.style.background, defaultBg);
    }
}

} // namespace tavrix::vtermconvert
