/*
 * Shows a painted terminal card with a centred, wrapping text under it. The picture is drawn from
 * theme colours, and the layout keeps the pair above the middle of the space.
 */
#include "CommandEmptyView.h"

#include "view/common/AppContext.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tavrix {

namespace command_empty_view {

// A quiet drawing of an empty terminal card: a window with a prompt and no command.
class Picture : public QWidget {
public:
    // paintEvent draws at fixed coordinates inside this square and does not scale, so a new size
    // needs new coordinates too.
    Picture() { setFixedSize(200, 200); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read at each paint, so a repaint picks up changed theme colours.
        const AppTheme &theme = AppContext::theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor line = theme.onBackground;
        line.setAlphaF(0.35f);
        QColor fill = theme.primary;
        fill.setAlphaF(0.12f);
        const QRectF card(30, 45, 140, 100);
        p.setPen(QPen(line, 3));
        p.setBrush(fill);
        p.drawRoundedRect(card, 10, 10);
        p.drawLine(QPointF(card.left(), card.top() + 22), QPointF(card.right(), card.top() + 22));
        // Centres at x 44, 56 and 68 and y 56, halfway between the card's top at 45 and the line
        // at 67.
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(card.left() + 14 + i * 12, card.top() + 11), 3, 3);
        QPen prompt(theme.primary, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(prompt);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(52, 92), QPointF(66, 104), QPointF(52, 116)}));
        p.setPen(QPen(line, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(76, 118), QPointF(100, 118));
        QColor shadow = theme.onBackground;
        shadow.setAlphaF(0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawEllipse(QRectF(40, 160, 120, 12));
    }
};

} // namespace command_empty_view

CommandEmptyView::CommandEmptyView(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Spare height is split one to two with the stretch at the end: of 300 spare pixels, 100 go
    // above the picture and 200 below the text.
    layout->addStretch(1);
    layout->addWidget(new command_empty_view::Picture, 0, Qt::AlignHCenter);
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("commandEmptyText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(2);
}

} // namespace tavrix
