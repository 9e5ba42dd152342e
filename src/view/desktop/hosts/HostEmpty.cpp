#include "HostEmpty.h"

#include "view/common/AppContext.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavrix {

namespace {

// A quiet drawing of an empty server: two stacked units with their lights off.
class EmptyPicture : public QWidget {
public:
    explicit EmptyPicture(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(300, 300);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppContext::theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor line = theme.onBackground;
        line.setAlphaF(0.35f);
        QColor fill = theme.primary;
        fill.setAlphaF(0.12f);
        p.setPen(QPen(line, 3));
        for (int i = 0; i < 2; ++i) {
            const QRectF unit(70, 90 + i * 70, 160, 56);
            p.setBrush(fill);
            p.drawRoundedRect(unit, 10, 10);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(unit.right() - 24, unit.center().y()), 6, 6);
            p.drawLine(QPointF(unit.left() + 20, unit.center().y()), QPointF(unit.left() + 80, unit.center().y()));
        }
        QColor shadow = theme.onBackground;
        shadow.setAlphaF(0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawEllipse(QRectF(60, 240, 180, 16));
    }
};

} // namespace

HostEmpty::HostEmpty(QWidget *parent)
    : QWidget(parent)
    , m_spacer(new QWidget(this))
{
    setObjectName(QStringLiteral("hostEmpty"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_spacer);
    layout->addWidget(new EmptyPicture, 0, Qt::AlignHCenter);
    auto *text = new QLabel(QStringLiteral("暂无主机"));
    text->setObjectName(QStringLiteral("emptyText"));
    text->setAlignment(Qt::AlignCenter);
    QFont font = text->font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    text->setFont(font);
    layout->addWidget(text);
    layout->addStretch();
}

void HostEmpty::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_spacer->setFixedHeight(window()->width() * 4 / 100);
}

} // namespace tavrix
