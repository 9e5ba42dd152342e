#include "NoteEditorIcons.h"

#include "view/common/PaintedIcon.h"

#include <QPainter>

namespace tavrix::note_editor_icons {

QIcon backArrow(const QColor &color, int size)
{
    return gridLineIcon(size, color, 2.0, [](QPainter &p) {
        p.drawLine(QPointF(19, 12), QPointF(5, 12));
        p.drawLine(QPointF(5, 12), QPointF(11, 6));
        p.drawLine(QPointF(5, 12), QPointF(11, 18));
    });
}

QIcon moreDots(const QColor &color, int size)
{
    return gridLineIcon(size, color, 3.0, [](QPainter &p) {
        p.drawPoint(QPointF(12, 5.5));
        p.drawPoint(QPointF(12, 12));
        p.drawPoint(QPointF(12, 18.5));
    });
}

} // namespace tavrix::note_editor_icons
