#pragma once

#include "view/desktop/term/widgets/TerminalTheme.h"

#include <QFont>
#include <QPainter>

#include <vector>

namespace tavrix {

// Paints terminal lines on a cell grid: backgrounds, the block cursor, text and lines;
// selected cells take the theme's selection colours. Runs of plain ASCII in one style are drawn as one string; every
// other character is drawn in its own cell, so wide and fallback glyphs never shift the
// grid. Owned by the view.
class TerminalRenderer {
public:
    void setTheme(const TerminalTheme &theme) { m_theme = theme; }
    const TerminalTheme &theme() const { return m_theme; }
    void setTextStyle(const TerminalTextStyle &style);
    void setOrigin(QPointF origin) { m_origin = origin; }

    qreal cellWidth() const { return m_cellWidth; }
    qreal cellHeight() const { return m_cellHeight; }
    const QFont &font() const { return m_fonts[0]; }

    int columnX(int col) const;
    int rowY(int row) const;
    QRect cellRect(int col, int row, int width = 1) const;

    struct LineDecor {
        int selectionFrom = 0; // selected columns [from, to)
        int selectionTo = 0;
        int cursorCol = -1; // -1: no cursor on this line
    };
    // Paints columns [fromCol, toCol) of one line at view row row.
    void paintLine(QPainter &painter, const std::vector<TerminalCell> &cells, int row, int fromCol, int toCol,
                   const LineDecor &decor) const;
    void paintPreedit(QPainter &painter, const QString &text, int col, int row) const;

private:
    struct Colors {
        QColor fg;
        QColor bg; // invalid: leave the view's background
    };
    void warmUp() const;
    Colors colorsOf(const TerminalStyle &style) const;
    // The colours column col is painted in, the selection included; both cells of a wide
    // character get the character's.
    Colors colorsAt(const std::vector<TerminalCell> &cells, int col, const LineDecor &decor) const;
    const QFont &fontOf(TerminalAttributes attrs) const;
    void drawDecorations(QPainter &painter, const TerminalStyle &style, const QColor &fg, int fromCol, int toCol,
                         int row) const;

    TerminalTheme m_theme = TerminalTheme::standard(true);
    QFont m_fonts[4]; // regular, bold, italic, bold italic
    qreal m_cellWidth = 8;
    qreal m_cellHeight = 16;
    qreal m_ascent = 12;
    qreal m_descent = 4;
    QPointF m_origin;
};

} // namespace tavrix
