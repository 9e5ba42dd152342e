#pragma once

#include <QColor>
#include <QIcon>
#include <QVariantAnimation>
#include <QWidget>

namespace tavrix {

// An icon whose colour pulses while it is active: over 1 s forward and 1 s back, from
// `color` made fully transparent to `activeColor` fully opaque; in `color` when inactive.
class BreathingIcon : public QWidget {
    Q_OBJECT
public:
    BreathingIcon(QIcon icon, QColor color, QColor activeColor, int size = 16, QWidget *parent = nullptr);

    // The colours again, for a theme switch; a pulse running goes on in the new ones.
    void setColors(QColor color, QColor activeColor);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isPulsing() const { return m_animation.state() == QAbstractAnimation::Running; }
    QColor currentColor() const;

    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setPulse();

    QIcon m_icon;
    QColor m_color, m_activeColor;
    int m_size;
    bool m_active = false;
    QVariantAnimation m_animation;
};

} // namespace tavrix
