/*
 * Draws the icons of the SFTP panel as line glyphs. Both entry points hand gridLineIcon a function
 * that draws one glyph, chosen by a switch over the enum. The glyph code here sets no pen or brush
 * and works in fixed grid coordinates, from 3 to 21 for its own shapes; colour and size go to
 * gridLineIcon instead. The page and folder outlines are shared by several glyphs.
 */
#include "SftpIcons.h"

#include "view/common/PaintedIcon.h"
#include "view/desktop/term/term_tab/TermIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace tavrix::sftp_icons {

namespace {

// A page with a folded corner, the outline most file glyphs start from.
void drawSftpPage(QPainter &p)
{
    QPainterPath page;
    page.moveTo(6, 3);
    page.lineTo(14, 3);
    page.lineTo(19, 8);
    page.lineTo(19, 21);
    page.lineTo(6, 21);
    page.closeSubpath();
    p.drawPath(page);
    // The outline cuts the corner from (14, 3) to (19, 8); these two lines meet at (14, 8) and
    // make the fold.
    p.drawLine(QPointF(14, 3), QPointF(14, 8));
    p.drawLine(QPointF(14, 8), QPointF(19, 8));
}

void drawSftpFolder(QPainter &p)
{
    QPainterPath folder;
    folder.moveTo(3, 6);
    folder.lineTo(9, 6);
    folder.lineTo(11, 8);
    folder.lineTo(21, 8);
    folder.lineTo(21, 19);
    folder.lineTo(3, 19);
    folder.closeSubpath();
    p.drawPath(folder);
}

void drawSftpFileGlyph(QPainter &p, FileIcon icon)
{
    // There is no default, so an icon without a case here would come out blank.
    switch (icon) {
    case FileIcon::Folder:
        drawSftpFolder(p);
        break;
    case FileIcon::ZippedFolder:
        drawSftpFolder(p);
        // Three teeth of a zip, at y 10, 13 and 16.
        for (int y = 10; y <= 16; y += 3)
            p.drawLine(QPointF(13, y), QPointF(15, y));
        break;
    case FileIcon::TextDocument:
        drawSftpPage(p);
        for (int y = 12; y <= 18; y += 3)
            p.drawLine(QPointF(9, y), QPointF(16, y));
        break;
    case FileIcon::Grid:
        p.drawRect(QRectF(4, 5, 16, 14));
        p.drawLine(QPointF(4, 10), QPointF(20, 10));
        p.drawLine(QPointF(4, 14.5), QPointF(20, 14.5));
        p.drawLine(QPointF(10, 5), QPointF(10, 19));
        break;
    case FileIcon::SlideShow:
        p.drawRect(QRectF(3, 5, 18, 12));
        p.drawLine(QPointF(12, 17), QPointF(12, 20));
        p.drawLine(QPointF(8, 21), QPointF(16, 21));
        p.drawLine(QPointF(10, 9), QPointF(10, 13));
        p.drawLine(QPointF(10, 9), QPointF(14, 11));
        p.drawLine(QPointF(14, 11), QPointF(10, 13));
        break;
    case FileIcon::PdfDocument: {
        drawSftpPage(p);
        QFont font = p.font();
        font.setPixelSize(6);
        font.setBold(true);
        p.setFont(font);
        // The text box spans the page's full width, x 6 to 19, and starts at y 11, below the fold
        // that ends at 8.
        p.drawText(QRectF(6, 11, 13, 8), Qt::AlignCenter, QStringLiteral("PDF"));
        break;
    }
    case FileIcon::Picture:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawEllipse(QPointF(8.5, 9.5), 1.5, 1.5);
        p.drawLine(QPointF(5, 17), QPointF(10, 12));
        p.drawLine(QPointF(10, 12), QPointF(13, 15));
        p.drawLine(QPointF(13, 15), QPointF(15, 13));
        p.drawLine(QPointF(15, 13), QPointF(19, 17));
        break;
    case FileIcon::Film:
        p.drawRect(QRectF(4, 3, 16, 18));
        p.drawLine(QPointF(8, 3), QPointF(8, 21));
        p.drawLine(QPointF(16, 3), QPointF(16, 21));
        // Holes at y 7, 12 and 17 in the strips at both edges.
        for (int y = 7; y <= 17; y += 5) {
            p.drawLine(QPointF(4, y), QPointF(8, y));
            p.drawLine(QPointF(16, y), QPointF(20, y));
        }
        break;
    case FileIcon::MusicNote:
        p.drawEllipse(QPointF(8, 17), 3, 2.5);
        p.drawEllipse(QPointF(17, 15), 3, 2.5);
        // Each stem rises from the right edge of its note head, 8 + 3 = 11 and 17 + 3 = 20, and
        // the beam joins their tops.
        p.drawLine(QPointF(11, 17), QPointF(11, 5));
        p.drawLine(QPointF(20, 15), QPointF(20, 3));
        p.drawLine(QPointF(11, 5), QPointF(20, 3));
        break;
    case FileIcon::CodeBrackets:
        term_icons::drawGlyph(p, term_icons::Glyph::Code);
        break;
    case FileIcon::MemoryChip:
        term_icons::drawGlyph(p, term_icons::Glyph::MemoryChip);
        break;
    case FileIcon::PlainFile:
        drawSftpPage(p);
        break;
    }
}

} // namespace

QIcon fileIcon(FileIcon icon, const QColor &color, int size)
{
    // The icon is captured by value, so the function does not depend on this call's variables.
    return gridLineIcon(size, color, 1.6, [icon](QPainter &p) { drawSftpFileGlyph(p, icon); });
}

QIcon toolIcon(Tool tool, const QColor &color, int size)
{
    return gridLineIcon(size, color, 1.8, [tool](QPainter &p) {
        switch (tool) {
        case Tool::NewFolder:
            drawSftpFolder(p);
            p.drawLine(QPointF(12, 11), QPointF(12, 17));
            p.drawLine(QPointF(9, 14), QPointF(15, 14));
            break;
        case Tool::Refresh: {
            QPainterPath arc;
            // Qt counts angles anticlockwise from three o'clock. The arc starts at 60 degrees,
            // where x is 12 + 7 * 0.5 = 15.5, and sweeps 300 to end at three o'clock; the gap at
            // the upper right leaves room for the arrow head, whose corner has the same x. Without
            // arcMoveTo a line from the origin would lead into the arc.
            arc.arcMoveTo(QRectF(5, 5, 14, 14), 60);
            arc.arcTo(QRectF(5, 5, 14, 14), 60, 300);
            p.drawPath(arc);
            p.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7.5));
            p.drawLine(QPointF(15.5, 7.5), QPointF(19.5, 7.5));
            break;
        }
        case Tool::Transfers:
            p.drawLine(QPointF(8, 4), QPointF(8, 20));
            p.drawLine(QPointF(4, 8), QPointF(8, 4));
            p.drawLine(QPointF(8, 4), QPointF(12, 8));
            p.drawLine(QPointF(16, 4), QPointF(16, 20));
            p.drawLine(QPointF(12, 16), QPointF(16, 20));
            p.drawLine(QPointF(16, 20), QPointF(20, 16));
            break;
        }
    });
}

} // namespace tavrix::sftp_icons
