#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tavrix {

// The filled circle of a rule card, 20 across: the rule's colour with its alpha, or grey
// when the colour text is not a colour.
class HighlightColorCircle : public QWidget {
    Q_OBJECT
public:
    static constexpr int Diameter = 20;

    explicit HighlightColorCircle(const QString &colorText, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // The circle's colour for a colour text.
    static QColor colorFor(const QString &colorText);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace tavrix
