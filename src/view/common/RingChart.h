#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include <vector>

class QPainter;
class QVariantAnimation;

namespace tavrix {

// One share of a ring; the segments of a ring split the full circle by their values.
struct ChartSegment {
    double value = 0;
    QColor color;
};

// Paints a ring of segments from the top, clockwise, without gaps. Each segment is stroked
// with a sweep gradient whose window runs from its start to its end angle, turned back by
// the animation's turn, with the colours clamped beyond the window's ends; over it lies a
// blurred glow whose strength pulses once per turn. The stroke's shape, the angle of each
// of its pixels and the blurred glow stay the same from one turn to the next: they are
// kept for the size and segments last painted, so a frame of the turning ring only
// recolours the stroke's pixels.
class FlowRingPainter {
public:
    static constexpr double StrokeWidth = 10;
    static constexpr double GlowWidth = 15;
    static constexpr double GlowSigma = 10;

    FlowRingPainter();
    ~FlowRingPainter();
    FlowRingPainter(const FlowRingPainter &) = delete;
    FlowRingPainter &operator=(const FlowRingPainter &) = delete;

    // The glow's alpha at animation value t (0..1): 51 to 128 and back once per turn.
    static int glowAlpha(double t);
    // The gradient's colour of a segment at position u (0..1) of its window.
    static QColor gradientColor(const QColor &segment, double u);
    void paint(QPainter &painter, const QSizeF &size, const QList<ChartSegment> &segments, double t);

private:
    struct Shape;
    bool matches(const QSizeF &size, qreal ratio, const QList<ChartSegment> &segments) const;
    void build(const QSizeF &size, qreal ratio, const QList<ChartSegment> &segments);

    QSizeF m_size;
    qreal m_ratio = 0;
    QList<ChartSegment> m_segments;
    std::vector<Shape> m_shapes;
};

// The animated ring: its gradient makes one turn, in two seconds, when the ring gets
// segments and whenever they change, and otherwise rests in the turn's first picture, so
// that a ring whose figures stand still costs nothing; the turn waits while the ring is
// not on the screen.
class AnimatedRingChart : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedRingChart(QList<ChartSegment> segments = {}, double size = 300, QWidget *parent = nullptr);

    void setSegments(QList<ChartSegment> segments);
    const QList<ChartSegment> &segments() const { return m_segments; }
    double animationValue() const;
    // For tests and still pictures: holds the animation at t.
    void freezeAt(double t);
    // Whether the turn's animation runs: after a change of segments, not while the ring
    // is hidden or cut away, not at rest.
    bool isTurning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // One turn from the start, at once.
    void turn();

    QList<ChartSegment> m_segments;
    double m_size;
    QVariantAnimation *m_animation;
    FlowRingPainter m_painter;
    double m_frozen = -1;
};

} // namespace tavrix
