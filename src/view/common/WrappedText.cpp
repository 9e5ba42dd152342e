/*
 * Makes a text edit behave like a label, without frame, margin or scroll bars. The height for a
 * width is measured on a copy of the document, and both size hints use that measurement. A resize
 * to another width makes the layout ask for the hints again, so the height keeps up with the
 * width.
 */
#include "WrappedText.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace tavrix {

WrappedText::WrappedText(const QString &text, QWidget *parent)
    : QTextEdit(parent)
{
    setObjectName(QStringLiteral("wrappedText"));
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // Text, not an input field: none of the theme's field padding, border or fill.
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    setPlainText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappedText::heightForWidth(int width) const
{
    const int frame = 2 * frameWidth();
    // Measured on a copy, because a width set on the live document would lay out the shown text
    // again during a mere query.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    // A negative text width would turn wrapping off, so a width smaller than the frame counts as
    // 1.
    copy->setTextWidth(qMax(1, width - frame));
    return int(std::ceil(copy->size().height())) + frame;
}

QSize WrappedText::sizeHint() const
{
    const int width = qMax(this->width(), 100);
    return QSize(width, heightForWidth(width));
}

QSize WrappedText::minimumSizeHint() const
{
    return QSize(40, heightForWidth(qMax(width(), 40)));
}

bool WrappedText::showsAll() const
{
    // Half a pixel is allowed between the document's fractional size and the viewport's whole
    // pixels. The scroll ranges count even with the bars switched off: above zero, some text is
    // out of sight.
    return document()->documentLayout()->documentSize().height() <= viewport()->height() + 0.5
        && document()->idealWidth() <= viewport()->width() + 0.5 && verticalScrollBar()->maximum() == 0
        && horizontalScrollBar()->maximum() == 0;
}

void WrappedText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // A new width means a new number of lines.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

} // namespace tavrix
