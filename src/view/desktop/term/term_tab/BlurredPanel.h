#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace tavrix {

// The rounded, tinted panel that holds the quick-connect list: corner radius 20, padding
// 8, and, when it floats over the page, a blurred picture of what lies beneath it.
class BlurredPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int Radius = 20;
    static constexpr int Padding = 8;

    explicit BlurredPanel(QWidget *content, QWidget *parent = nullptr);

    // The tint over a scaffold background: lightness × 0.7 at 20 % in the light theme,
    // × 1.5 at 80 % in the dark one.
    static QColor tintFor(const QColor &scaffoldBackground, bool dark);

    QColor tint() const { return m_tint; }
    QWidget *content() const { return m_content; }
    // What lies beneath the panel, already in the panel's coordinates; blurred here.
    void setBackdrop(const QPixmap &backdrop);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
    QColor m_tint;
    QPixmap m_backdrop;
};

} // namespace tavrix
