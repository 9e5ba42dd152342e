#include "view/desktop/term/widgets/TerminalRenderer.h"

#include <QFontMetricsF>
#include <QImage>

#include <cmath>

namespace tavrix {

namespace {

bool isPlainAscii(const TerminalCell &cell)
{
    return cell.charCount == 1 && cell.width == 1 && cell.chars[0] >= 0x20 && cell.chars[0] < 0x7F;
}

QString cellText(const TerminalCell &cell)
{
    return QString::fromUcs4(cell.chars.data(), cell.charCount);
}

} // namespace

void TerminalRenderer::setTextStyle(const TerminalTextStyle &style)
{
    const QFont base = style.font();
    for (int i = 0; i < 4; ++i) {
        QFont f = base;
        f.setBold(i & 1);
        f.setItalic(i & 2);
        m_fonts[i] = f;
    }
    const QFontMetricsF metrics(base);
    // Measured over a run, so the grid matches where a drawn string puts its glyphs.
    m_cellWidth = metrics.horizontalAdvance(QString(64, QLatin1Char('M'))) / 64.0;
    if (m_cellWidth <= 0)
        m_cellWidth = std::max<qreal>(1, style.fontSize * 0.6);
    m_cellHeight = std::max<qreal>(1, style.fontSize * style.lineHeight);
    m_ascent = metrics.ascent();
    m_descent = metrics.descent();
    warmUp();
}

void TerminalRenderer::warmUp() const
{
    // The first use of a font loads its files and those of its fallbacks, which takes
    // tens of milliseconds: do it now, not in the first frame of a flood of output.
    QImage scratch(64, 32, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    for (const QFont &font : m_fonts) {
        painter.setFont(font);
        painter.drawText(QPointF(0, 20), QStringLiteral("Mg_|\u4e2d\u6587\u2500"));
    }
}

int TerminalRenderer::columnX(int col) const
{
    return int(std::lround(m_origin.x() + col * m_cellWidth));
}

int TerminalRenderer::rowY(int row) const
{
    return int(std::lround(m_origin.y() + row * m_cellHeight));
}

QRect TerminalRenderer::cellRect(int col, int row, int width) const
{
    return QRect(QPoint(columnX(col), rowY(row)), QPoint(columnX(col + width) - 1, rowY(row + 1) - 1));
}

TerminalRenderer::Colors TerminalRenderer::colorsOf(const TerminalStyle &style) const
{
    Colors colors;
    if (style.attributes.testFlag(TerminalAttribute::Reverse)) {
        colors.fg = m_theme.resolve(style.background, false);
        colors.fg.setAlpha(255);
        colors.bg = m_theme.resolve(style.foreground, true);
    } else {
        colors.fg = m_theme.resolve(style.foreground, true);
        if (!style.background.isDefault())
            colors.bg = m_theme.resolve(style.background, false);
    }
    return colors;
}

TerminalRenderer::Colors TerminalRenderer::colorsAt(const std::vector<TerminalCell> &cells, int col,
                                                    const LineDecor &decor) const
{
    // The right half of a wide character does not carry its style: it is painted as the
    // character's own cell, so a background or reverse video covers both.
    if (col > 0 && cells[size_t(col)].width == 0 && cells[size_t(col - 1)].width == 2)
        --col;
    if (col >= decor.selectionFrom && col < decor.selectionTo)
        return {m_theme.selectionForeground, m_theme.selection};
    return colorsOf(cells[size_t(col)].style);
}

const QFont &TerminalRenderer::fontOf(TerminalAttributes attrs) const
{
    return m_fonts[(attrs.testFlag(TerminalAttribute::Bold) ? 1 : 0) | (attrs.testFlag(TerminalAttribute::Italic) ? 2 : 0)];
}

void TerminalRenderer::drawDecorations(QPainter &painter, const TerminalStyle &style, const QColor &fg, int fromCol,
                                       int toCol, int row) const
{
    const TerminalAttributes attrs = style.attributes;
    if (!(attrs & (TerminalAttribute::Underline | TerminalAttribute::DoubleUnderline | TerminalAttribute::Strike)))
        return;
    const int x0 = columnX(fromCol);
    const int x1 = columnX(toCol);
    const int top = rowY(row);
    const int baseline = int(top + (m_cellHeight - (m_ascent + m_descent)) / 2 + m_ascent);
    if (attrs & (TerminalAttribute::Underline | TerminalAttribute::DoubleUnderline))
        painter.fillRect(QRect(x0, baseline + 1, x1 - x0, 1), fg);
    if (attrs.testFlag(TerminalAttribute::DoubleUnderline))
        painter.fillRect(QRect(x0, baseline + 3, x1 - x0, 1), fg);
    if (attrs.testFlag(TerminalAttribute::Strike))
        painter.fillRect(QRect(x0, int(baseline - m_ascent / 3), x1 - x0, 1), fg);
}

void TerminalRenderer::paintLine(QPainter &painter, const std::vector<TerminalCell> &cells, int row, int fromCol,
                                 int toCol, const LineDecor &decor) const
{
    const int cols = int(cells.size());
    fromCol = std::clamp(fromCol, 0, cols);
    toCol = std::clamp(toCol, 0, cols);
    // A wide character whose right half is in the span is painted whole.
    if (fromCol > 0 && fromCol < cols && cells[size_t(fromCol)].width == 0)
        --fromCol;
    const int top = rowY(row);
    const int height = rowY(row + 1) - top;

    // Backgrounds, merged over runs of one colour.
    for (int col = fromCol; col < toCol;) {
        const QColor bg = colorsAt(cells, col, decor).bg;
        int end = col + 1;
        while (end < toCol && colorsAt(cells, end, decor).bg == bg)
            ++end;
        if (bg.isValid())
            painter.fillRect(QRect(columnX(col), top, columnX(end) - columnX(col), height), bg);
        col = end;
    }
    if (decor.cursorCol >= fromCol && decor.cursorCol < toCol) {
        const int width = cells[size_t(decor.cursorCol)].width == 2 ? 2 : 1;
        painter.fillRect(cellRect(decor.cursorCol, row, width), m_theme.cursor);
    }

    const qreal baseline = top + (m_cellHeight - (m_ascent + m_descent)) / 2 + m_ascent;
    QString run;
    for (int col = fromCol; col < toCol;) {
        const TerminalCell &cell = cells[size_t(col)];
        const TerminalStyle &style = cell.style;
        const Colors colors = colorsAt(cells, col, decor);
        const bool selected = col >= decor.selectionFrom && col < decor.selectionTo;
        if (isPlainAscii(cell)) {
            // The longest run of plain characters in the same style and on one side of
            // the selection's edges.
            int end = col;
            run.resize(0);
            while (end < toCol && isPlainAscii(cells[size_t(end)]) && cells[size_t(end)].style == style
                   && (end >= decor.selectionFrom && end < decor.selectionTo) == selected) {
                run.append(QChar(char16_t(cells[size_t(end)].chars[0])));
                ++end;
            }
            painter.setFont(fontOf(style.attributes));
            painter.setPen(colors.fg);
            painter.drawText(QPointF(columnX(col), baseline), run);
            drawDecorations(painter, style, colors.fg, col, end, row);
            col = end;
            continue;
        }
        const int width = cell.width == 2 ? 2 : 1;
        if (cell.hasCharacter() && cell.width != 0) {
            const QString text = cellText(cell);
            const QFont &font = fontOf(style.attributes);
            painter.setFont(font);
            painter.setPen(colors.fg);
            const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
            const qreal x = columnX(col) + std::max<qreal>(0, (width * m_cellWidth - advance) / 2);
            painter.drawText(QPointF(x, baseline), text);
        }
        if (cell.width != 0)
            drawDecorations(painter, style, colors.fg, col, std::min(cols, col + width), row);
        col += cell.width == 0 ? 1 : width;
    }
}

void TerminalRenderer::paintPreedit(QPainter &painter, const QString &text, int col, int row) const
{
    if (text.isEmpty())
        return;
    const QFontMetricsF metrics(m_fonts[0]);
    const int top = rowY(row);
    const QRectF area(columnX(col), top, metrics.horizontalAdvance(text), m_cellHeight);
    QColor back = m_theme.background;
    back.setAlpha(255);
    painter.fillRect(area, back);
    painter.setFont(m_fonts[0]);
    painter.setPen(m_theme.foreground);
    const qreal baseline = top + (m_cellHeight - (m_ascent + m_descent)) / 2 + m_ascent;
    painter.drawText(QPointF(area.left(), baseline), text);
    painter.fillRect(QRectF(area.left(), baseline + 2, area.width(), 1), m_theme.foreground);
}

} // namespace tavrix
