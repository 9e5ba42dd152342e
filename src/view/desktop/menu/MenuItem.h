#pragma once

#include <QColor>
#include <QPropertyAnimation>
#include <QWidget>

namespace tavrix {

// One entry of the side menu: glyph and label in a row, with the "BETA" tag where asked.
// Selected, it is drawn in the theme's primary colour with a bold label; selected or under
// the pointer it has a faint highlight behind it, which fades in and out over 200 ms. It
// only reports the pointer and taps; the menu decides what they do.
class MenuItem : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal highlight READ highlight WRITE setHighlight)
public:
    static constexpr int ItemHeight = 44;
    static constexpr int HighlightMs = 200;

    MenuItem(QString key, QString label, bool beta, QWidget *parent = nullptr);

    QString key() const { return m_key; }
    QString label() const { return m_label; }
    bool hasBeta() const { return m_beta; }
    bool isSelected() const { return m_selected; }
    // Glyph and label colour: the primary colour while selected, the icon colour otherwise.
    QColor foreground() const;
    // The highlight drawn now (0 none, 1 full) and the one it moves towards.
    qreal highlight() const { return m_highlight; }
    void setHighlight(qreal highlight);
    qreal targetHighlight() const { return m_selected || m_hovered ? 1.0 : 0.0; }

    void setSelected(bool selected);
    void setHovered(bool hovered);

    QSize sizeHint() const override { return {218, ItemHeight}; }

Q_SIGNALS:
    void tapped();
    void pointerEntered();
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void animateHighlight();

    const QString m_key;
    const QString m_label;
    const bool m_beta;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_pressed = false;
    qreal m_highlight = 0;
    QPropertyAnimation m_animation;
};

} // namespace tavrix
