/*
 * Draws the strip's icons from lines, arcs and paths in fixed grid coordinates and wraps them as
 * icons of a wanted size and colour. The drawing function sets neither pen nor brush, so it can
 * also serve a painter prepared elsewhere. The icon function passes it as a callback to the shared
 * grid icon helper, along with one stroke width for all glyphs.
 */
#include "TermIcons.h"

#include "view/common/PaintedIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace tavrix::term_icons {

// Each glyph is drawn on a 24 x 24 grid.
void drawGlyph(QPainter &p, Glyph glyph)
{
    // There is no default case: a new enumerator without a case here draws nothing. Closed shapes
    // are hollow only while the painter has no brush, which is a new painter's state.
    switch (glyph) {
    case Glyph::Menu:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawLine(QPointF(4, 17), QPointF(20, 17));
        break;
    // Both strokes share the tip at (8, 12), so they meet without a gap.
    case Glyph::ChevronLeft:
        p.drawLine(QPointF(15, 5), QPointF(8, 12));
        p.drawLine(QPointF(8, 12), QPointF(15, 19));
        break;
    case Glyph::Add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Glyph::Close:
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
        break;
    case Glyph::ArrowForward:
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        p.drawLine(QPointF(13, 6), QPointF(19, 12));
        p.drawLine(QPointF(19, 12), QPointF(13, 18));
        break;
    // The braces give the path its own scope; without them the later case labels would jump over
    // its initialisation, which does not compile.
    case Glyph::LightBulb: {
        QPainterPath bulb;
        bulb.moveTo(9, 16);
        bulb.cubicTo(9, 13, 6, 12, 6, 9);
        bulb.cubicTo(6, 5.5, 8.7, 3, 12, 3);
        bulb.cubicTo(15.3, 3, 18, 5.5, 18, 9);
        bulb.cubicTo(18, 12, 15, 13, 15, 16);
        // Draws the flat base from (15, 16) back to (9, 16). The curves mirror each other about x
        // = 12, so a change on one side needs its twin on the other.
        bulb.closeSubpath();
        // The two shorter lines that follow form the socket, each centred on x = 12 as well.
        p.drawPath(bulb);
        p.drawLine(QPointF(9.5, 19), QPointF(14.5, 19));
        p.drawLine(QPointF(10.5, 21.5), QPointF(13.5, 21.5));
        break;
    }
    case Glyph::Code:
        p.drawLine(QPointF(8, 7), QPointF(3, 12));
        p.drawLine(QPointF(3, 12), QPointF(8, 17));
        p.drawLine(QPointF(16, 7), QPointF(21, 12));
        p.drawLine(QPointF(21, 12), QPointF(16, 17));
        p.drawLine(QPointF(14, 5), QPointF(10, 19));
        break;
    case Glyph::Keyboard:
        p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
        // Two rows of four keys at x 6.5, 10.2, 13.9 and 17.6. A point is drawn as a dot as wide
        // as the pen, so the keys grow with the stroke.
        for (int i = 0; i < 4; ++i) {
            p.drawPoint(QPointF(6.5 + i * 3.7, 9.5));
            p.drawPoint(QPointF(6.5 + i * 3.7, 12));
        }
        p.drawLine(QPointF(8, 15), QPointF(16, 15));
        break;
    case Glyph::Reconnect:
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc starts at 70 degrees and runs 300 to 370, that is 10, leaving a gap of 60
        // degrees at the upper right. The arrow head's corner at (15, 6) sits near the arc's
        // start, about (14.4, 5.4).
        p.drawArc(QRectF(5, 5, 14, 14), 70 * 16, 300 * 16);
        p.drawLine(QPointF(14.5, 2.5), QPointF(15, 6));
        p.drawLine(QPointF(15, 6), QPointF(11.5, 7.5));
        break;
    case Glyph::Monitor:
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        p.drawLine(QPointF(12, 16), QPointF(12, 20));
        p.drawLine(QPointF(8, 20), QPointF(16, 20));
        break;
    case Glyph::MemoryChip:
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 1.5, 1.5);
        p.drawRect(QRectF(9.5, 9.5, 5, 5));
        // Three pins on each side, at 8.5, 12 and 15.5, centred on the grid's middle. The same
        // offset serves as x for the top and bottom pins and as y for the left and right ones.
        for (int i = 0; i < 3; ++i) {
            const double at = 8.5 + i * 3.5;
            p.drawLine(QPointF(at, 3), QPointF(at, 6));
            p.drawLine(QPointF(at, 18), QPointF(at, 21));
            p.drawLine(QPointF(3, at), QPointF(6, at));
            p.drawLine(QPointF(18, at), QPointF(21, at));
        }
        break;
    case Glyph::FolderOpen: {
        QPainterPath folder;
        folder.moveTo(3, 18);
        folder.lineTo(3, 6);
        folder.lineTo(9, 6);
        folder.lineTo(11, 8);
        folder.lineTo(18, 8);
        folder.lineTo(18, 11);
        // Left open on purpose of shape: it ends at (18, 11), on the top edge of the front flap,
        // which closes the figure from there.
        p.drawPath(folder);
        QPainterPath front;
        front.moveTo(3, 18);
        front.lineTo(6, 11);
        front.lineTo(21, 11);
        front.lineTo(18, 18);
        front.closeSubpath();
        p.drawPath(front);
        break;
    }
    case Glyph::ArrowUp:
        p.drawLine(QPointF(12, 19), QPointF(12, 5));
        p.drawLine(QPointF(6, 11), QPointF(12, 5));
        p.drawLine(QPointF(12, 5), QPointF(18, 11));
        break;
    // The upward arrow mirrored about y = 12.
    case Glyph::ArrowDown:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(6, 13), QPointF(12, 19));
        p.drawLine(QPointF(12, 19), QPointF(18, 13));
        break;
    case Glyph::EditFile: {
        QPainterPath page;
        // The page outline stays open at the lower right, where the pen's strokes go.
        page.moveTo(13, 20);
        page.lineTo(5, 20);
        page.lineTo(5, 4);
        page.lineTo(15, 4);
        page.lineTo(19, 8);
        page.lineTo(19, 10);
        p.drawPath(page);
        p.drawLine(QPointF(8, 9), QPointF(14, 9));
        p.drawLine(QPointF(8, 13), QPointF(12, 13));
        p.drawLine(QPointF(21, 13), QPointF(15, 19));
        p.drawLine(QPointF(15, 19), QPointF(14, 21));
        p.drawLine(QPointF(14, 21), QPointF(16, 20));
        break;
    }
    // The same screen as the monitor glyph, told apart by the line across its lower part and the
    // two slanted legs.
    case Glyph::Computer:
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        p.drawLine(QPointF(3, 13), QPointF(21, 13));
        p.drawLine(QPointF(10, 16), QPointF(9, 20));
        p.drawLine(QPointF(14, 16), QPointF(15, 20));
        p.drawLine(QPointF(7, 20), QPointF(17, 20));
        break;
    // The lower arrow is the upper one turned by half a circle about (12, 12): the tip at (20, 8)
    // becomes (4, 16).
    case Glyph::Tunnel:
        p.drawLine(QPointF(4, 8), QPointF(20, 8));
        p.drawLine(QPointF(16, 4), QPointF(20, 8));
        p.drawLine(QPointF(20, 8), QPointF(16, 12));
        p.drawLine(QPointF(20, 16), QPointF(4, 16));
        p.drawLine(QPointF(8, 12), QPointF(4, 16));
        p.drawLine(QPointF(4, 16), QPointF(8, 20));
        break;
    case Glyph::Delete:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawLine(QPointF(9, 6), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(15, 6));
        // The bin's top edge lies on the lid line at y 6, so the two read as one stroke.
        p.drawRoundedRect(QRectF(6, 6, 12, 15), 1.5, 1.5);
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    }
}

QIcon icon(Glyph glyph, const QColor &color, int size)
{
    // The glyph is captured by value, so the callback does not depend on this call's arguments.
    // Colour is fixed when the icon is made; a theme switch needs a new icon.
    return gridLineIcon(size, color, 1.8, [glyph](QPainter &p) { drawGlyph(p, glyph); });
}

} // namespace tavrix::term_icons
