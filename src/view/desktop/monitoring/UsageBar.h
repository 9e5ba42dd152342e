#pragma once

#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace tavrix {

// A linear bar 18 high with its text centred in 11-point bold; its fill runs from empty to
// its value over 500 ms when first shown and whenever the value changes. A tap runs onTap.
class UsageBar : public QWidget {
public:
    UsageBar(const QColor &color, std::function<void()> onTap, QWidget *parent);

    // Fills outside 0..1 (a negative used memory, a total above 100) are clamped.
    void setValue(double fraction, const QString &text);
    double value() const { return m_value; }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_color;
    std::function<void()> m_onTap;
    QVariantAnimation *m_animation;
    QString m_text;
    QString m_paintedText;
    QStaticText m_laidOut;
    QFont m_textFont;
    double m_value = 0;
    double m_shown = 0;
    bool m_started = false;
};

} // namespace tavrix
