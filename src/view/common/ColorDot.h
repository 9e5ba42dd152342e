#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace tavrix {

// A round dot of one colour filling the widget: a group's colour in the host list and in
// the group tab, and the ground of quick connect's initial badge.
class ColorDot : public QWidget {
public:
    ColorDot(const QColor &color, int size, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedSize(size, size);
    }
    QColor color() const { return m_color; }
    void setColor(const QColor &color)
    {
        if (color == m_color)
            return;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintDot(p);
    }

    // The dot alone; a widget built on it paints its own marks over it with the same painter.
    void paintDot(QPainter &p) const
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace tavrix
