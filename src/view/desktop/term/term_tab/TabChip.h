#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QToolButton;

namespace tavrix {

// One tab of a tab strip: the host's name on a rounded chip, drawn in the selected
// colour for the row's current tab. While the pointer is over it a close badge stands
// over its top-right corner, 4 outside the chip's edges; the widget keeps that room at
// its top and right, so the badge belongs to the chip and hovering it keeps the chip
// hovered.
class TabChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int BadgeOutside = 4;
    static constexpr int BadgeSize = 18;
    static constexpr int ChipHeight = 30;

    TabChip(QString key, QString label, QWidget *parent = nullptr);

    QString key() const { return m_key; }
    QString label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    // A tab whose connection failed or ended: its chip is outlined in the error colour.
    bool isFailed() const { return m_failed; }
    void setFailed(bool failed);
    QToolButton *closeBadge() const { return m_badge; }
    // The chip itself, without the badge's room.
    QRect chipRect() const;

    QSize sizeHint() const override;

    // The label colour on a selected chip: black over a light colour, white over a dark one.
    static QColor labelColorOn(const QColor &selected);

Q_SIGNALS:
    void pressed();
    void closeRequested();
    void menuRequested(const QPoint &globalPosition);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHovered(bool hovered);

    QString m_key;
    QString m_label;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_failed = false;
    QToolButton *m_badge;
};

} // namespace tavrix
