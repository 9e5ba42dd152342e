#include "RingChart.h"

#include "Blur.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrix {

namespace {

constexpr double TwoPi = 2 * std::numbers::pi;
constexpr int TurnMs = 2000;
// Where the arcs run: this far inside the painted square.
constexpr double ArcInset = 5;
// The gradient's alpha changes by at most 0.13 from one of these places to the next.
constexpr int AlphaSteps = 1024;

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

QPainterPath arcPath(const QRectF &box, double start, double sweep)
{
    // QPainterPath counts degrees counter-clockwise from three o'clock; ours run clockwise.
    QPainterPath path;
    path.arcMoveTo(box, -start * 180 / std::numbers::pi);
    path.arcTo(box, -start * 180 / std::numbers::pi, -sweep * 180 / std::numbers::pi);
    return path;
}

} // namespace

int FlowRingPainter::glowAlpha(double t)
{
    const double pulse = std::sin(t * TwoPi);
    return int(std::lround((pulse * 0.3 + 0.7) * 0.5 * 255));
}

QColor FlowRingPainter::gradientColor(const QColor &segment, double u)
{
    struct Stop {
        double at;
        int alpha;
    };
    static constexpr Stop Stops[] = {{0.0, 204}, {0.3, 230}, {0.5, 255}, {0.7, 230}, {1.0, 204}};
    u = std::clamp(u, 0.0, 1.0);
    for (size_t i = 1; i < std::size(Stops); ++i) {
        if (u <= Stops[i].at) {
            const double f = (u - Stops[i - 1].at) / (Stops[i].at - Stops[i - 1].at);
            const int alpha = int(std::lround(Stops[i - 1].alpha + f * (Stops[i].alpha - Stops[i - 1].alpha)));
            return withAlpha(segment, alpha * segment.alpha() / 255);
        }
    }
    return withAlpha(segment, 204 * segment.alpha() / 255);
}

struct FlowRingPainter::Shape {
    struct Pixel {
        qsizetype offset; // in the layer's pixels
        int coverage;     // of the stroke, 0..255
        double angle;     // from three o'clock, clockwise, 0..2π
    };
    double start = 0;
    double sweep = 0;
    QColor color;
    // The gradient's alpha along the window, at AlphaSteps + 1 even places of u.
    std::vector<quint8> alphas;
    QImage layer; // the stroke, recoloured for every frame
    std::vector<Pixel> pixels;
    QPixmap glow; // blurred at full strength; its pulse is the opacity it is drawn with
};

FlowRingPainter::FlowRingPainter() = default;
FlowRingPainter::~FlowRingPainter() = default;

bool FlowRingPainter::matches(const QSizeF &size, qreal ratio, const QList<ChartSegment> &segments) const
{
    if (m_ratio != ratio || m_size != size || m_segments.size() != segments.size())
        return false;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (segments[i].value != m_segments[i].value || segments[i].color != m_segments[i].color)
            return false;
    }
    return true;
}

void FlowRingPainter::build(const QSizeF &size, qreal ratio, const QList<ChartSegment> &segments)
{
    m_size = size;
    m_ratio = ratio;
    m_segments = segments;
    m_shapes.clear();
    const double w = size.width();
    const double h = size.height();
    const QPointF c(w / 2, h / 2);
    const double r = std::min(w / 2, h / 2);
    const double radius = r - ArcInset;
    if (radius <= 0)
        return;
    const QRectF box(c.x() - radius, c.y() - radius, radius * 2, radius * 2);
    double total = 0;
    for (const ChartSegment &segment : segments)
        total += segment.value;
    if (!(total > 0))
        return;
    const QSize pixels(int(std::ceil(w * ratio)), int(std::ceil(h * ratio)));

    double start = -std::numbers::pi / 2;
    for (const ChartSegment &segment : segments) {
        const double sweep = segment.value / total * TwoPi;
        if (sweep <= 0)
            continue;
        const QPainterPath arc = arcPath(box, start, sweep);
        Shape shape;
        shape.start = start;
        shape.sweep = sweep;
        shape.color = segment.color;
        shape.alphas.resize(AlphaSteps + 1);
        for (int i = 0; i <= AlphaSteps; ++i)
            shape.alphas[size_t(i)] = quint8(gradientColor(segment.color, double(i) / AlphaSteps).alpha());

        // The stroke's shape first; its colour is set pixel by pixel for each frame: the
        // sweep gradient's window (start − turn to start + sweep − turn) with its colours
        // clamped at both ends, which Qt's conical gradient cannot express.
        shape.layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        shape.layer.setDevicePixelRatio(ratio);
        shape.layer.fill(Qt::transparent);
        {
            QPainter p(&shape.layer);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::white, StrokeWidth, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(arc);
        }
        const qsizetype stride = shape.layer.bytesPerLine() / qsizetype(sizeof(QRgb));
        for (int y = 0; y < shape.layer.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(shape.layer.constScanLine(y));
            for (int x = 0; x < shape.layer.width(); ++x) {
                const int coverage = qAlpha(line[x]);
                if (coverage == 0)
                    continue;
                double angle = std::atan2((y + 0.5) / ratio - c.y(), (x + 0.5) / ratio - c.x());
                if (angle < 0)
                    angle += TwoPi;
                shape.pixels.push_back({y * stride + x, coverage, angle});
            }
        }

        // The glow over it, blurred on a picture of its own.
        QPixmap halo(pixels);
        halo.setDevicePixelRatio(ratio);
        halo.fill(Qt::transparent);
        {
            QPainter p(&halo);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(withAlpha(segment.color, 255), GlowWidth, Qt::SolidLine, Qt::FlatCap));
            p.drawPath(arc);
        }
        // The blur spreads past the painted square; faded out before its edge, the halo
        // shows no straight border where the square cuts it.
        shape.glow = gaussianBlurred(halo, GlowSigma);
        {
            QPainter p(&shape.glow);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QRadialGradient fade(c, r);
            fade.setColorAt(0, Qt::black);
            fade.setColorAt(std::min(1.0, (radius + GlowWidth / 2) / r), Qt::black);
            fade.setColorAt(1, Qt::transparent);
            p.fillRect(QRectF(0, 0, w, h), fade);
        }
        m_shapes.push_back(std::move(shape));
        start += sweep;
    }
}

void FlowRingPainter::paint(QPainter &painter, const QSizeF &size, const QList<ChartSegment> &segments, double t)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (!matches(size, ratio, segments))
        build(size, ratio, segments);
    const double turn = t * TwoPi;
    const qreal opacity = painter.opacity();
    for (Shape &shape : m_shapes) {
        const double windowStart = shape.start - turn;
        auto *bits = reinterpret_cast<QRgb *>(shape.layer.bits());
        const int red = shape.color.red();
        const int green = shape.color.green();
        const int blue = shape.color.blue();
        // A frame recolours every pixel of the stroke, many times a second: the gradient's
        // alpha comes from the shape's table, not from its stops.
        for (const Shape::Pixel &pixel : shape.pixels) {
            const double u = std::clamp((pixel.angle - windowStart) / shape.sweep, 0.0, 1.0);
            const int alpha = shape.alphas[size_t(std::lround(u * AlphaSteps))] * pixel.coverage / 255;
            bits[pixel.offset] = qPremultiply(qRgba(red, green, blue, alpha));
        }
        painter.drawImage(QPointF(0, 0), shape.layer);
        painter.setOpacity(opacity * glowAlpha(t) / 255.0);
        painter.drawPixmap(QPointF(0, 0), shape.glow);
        painter.setOpacity(opacity);
    }
}

AnimatedRingChart::AnimatedRingChart(QList<ChartSegment> segments, double size, QWidget *parent)
    : QWidget(parent)
    , m_segments(std::move(segments))
    , m_size(size)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(TurnMs);
    // The turn runs only while the ring can be seen: a frame that finds it hidden, or cut
    // away by a parent (the side panel closed to no width), pauses it, and the next
    // painting of the ring takes it up where it stood.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] {
        if (!isVisible() || visibleRegion().isEmpty())
            m_animation->pause();
        else
            update();
    });
    // The turn's end comes back to its start: the ring rests in the picture of value 0.
    connect(m_animation, &QVariantAnimation::finished, this, qOverload<>(&QWidget::update));
    if (!m_segments.isEmpty())
        m_animation->start();
}

void AnimatedRingChart::turn()
{
    if (m_frozen >= 0)
        return;
    m_animation->stop();
    m_animation->start();
}

bool AnimatedRingChart::isTurning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void AnimatedRingChart::hideEvent(QHideEvent *event)
{
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->pause();
    QWidget::hideEvent(event);
}

void AnimatedRingChart::setSegments(QList<ChartSegment> segments)
{
    const auto same = [](const ChartSegment &a, const ChartSegment &b) { return a.value == b.value && a.color == b.color; };
    if (std::equal(segments.begin(), segments.end(), m_segments.begin(), m_segments.end(), same))
        return;
    m_segments = std::move(segments);
    update();
    turn();
}

double AnimatedRingChart::animationValue() const
{
    if (m_frozen >= 0)
        return m_frozen;
    return m_animation->state() == QAbstractAnimation::Stopped ? 0.0 : m_animation->currentValue().toDouble();
}

void AnimatedRingChart::freezeAt(double t)
{
    m_frozen = t;
    m_animation->stop();
    update();
}

QSize AnimatedRingChart::sizeHint() const
{
    return QSize(int(m_size), int(m_size));
}

void AnimatedRingChart::paintEvent(QPaintEvent *)
{
    if (m_frozen < 0 && m_animation->state() == QAbstractAnimation::Paused)
        m_animation->resume();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_painter.paint(painter, size(), m_segments, animationValue());
}

} // namespace tavrix
