#include "ColorPicker.h"

#include "view/desktop/hosts/GroupColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <functional>

namespace tavrix {

namespace {

// A painted strip or area that reports where it is pressed or dragged, as fractions 0..1.
class PickSurface : public QWidget {
public:
    using Painter = std::function<void(QPainter &, const QRectF &)>;
    using Picker = std::function<void(qreal x, qreal y)>;

    PickSurface(QSize size, Painter painter, Picker picker)
        : m_painter(std::move(painter))
        , m_picker(std::move(picker))
    {
        setMinimumSize(size);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(size.height());
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_painter(p, QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    void mousePressEvent(QMouseEvent *e) override { report(e->position()); }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (e->buttons() & Qt::LeftButton)
            report(e->position());
    }

private:
    void report(const QPointF &at)
    {
        m_picker(std::clamp(at.x() / std::max(1, width() - 1), 0.0, 1.0),
                 std::clamp(at.y() / std::max(1, height() - 1), 0.0, 1.0));
    }

    Painter m_painter;
    Picker m_picker;
};

void drawChecker(QPainter &p, const QRectF &r)
{
    p.save();
    p.setClipRect(r);
    for (int y = 0; y * 6 < r.height(); ++y)
        for (int x = 0; x * 6 < r.width(); ++x)
            p.fillRect(QRectF(r.left() + x * 6, r.top() + y * 6, 6, 6), (x + y) % 2 ? Qt::lightGray : Qt::white);
    p.restore();
}

void drawMarker(QPainter &p, qreal x, const QRectF &r)
{
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(x - 3, r.top() - 1, 6, r.height() + 2), 2, 2);
}

qreal hueOf(const QColor &c)
{
    return std::max(0.0f, c.hsvHueF());
}

} // namespace

ColorPicker::ColorPicker(const QColor &initial, bool hexField, QWidget *parent)
    : QWidget(parent)
    , m_color(initial)
{
    setObjectName(QStringLiteral("colorPicker"));
    m_area = new PickSurface(
        QSize(260, 150),
        [this](QPainter &p, const QRectF &r) {
            QLinearGradient saturation(r.topLeft(), r.topRight());
            saturation.setColorAt(0, Qt::white);
            saturation.setColorAt(1, QColor::fromHsvF(hueOf(m_color), 1, 1));
            p.fillRect(r, saturation);
            QLinearGradient value(r.topLeft(), r.bottomLeft());
            value.setColorAt(0, Qt::transparent);
            value.setColorAt(1, Qt::black);
            p.fillRect(r, value);
            const QPointF at(r.left() + m_color.hsvSaturationF() * r.width(), r.top() + (1 - m_color.valueF()) * r.height());
            p.setPen(QPen(Qt::white, 2));
            p.drawEllipse(at, 6, 6);
        },
        [this](qreal x, qreal y) { pick(QColor::fromHsvF(hueOf(m_color), x, 1 - y, m_color.alphaF())); });
    m_hue = new PickSurface(
        QSize(260, 14),
        [this](QPainter &p, const QRectF &r) {
            QLinearGradient hues(r.topLeft(), r.topRight());
            for (int i = 0; i <= 6; ++i)
                hues.setColorAt(i / 6.0, QColor::fromHsvF(i == 6 ? 0.999 : i / 6.0, 1, 1));
            p.fillRect(r, hues);
            drawMarker(p, r.left() + hueOf(m_color) * r.width(), r);
        },
        [this](qreal x, qreal) {
            pick(QColor::fromHsvF(std::min(x, 0.999), m_color.hsvSaturationF(), m_color.valueF(), m_color.alphaF()));
        });
    m_alpha = new PickSurface(
        QSize(260, 14),
        [this](QPainter &p, const QRectF &r) {
            drawChecker(p, r);
            QColor opaque = m_color;
            opaque.setAlpha(255);
            QColor clear = m_color;
            clear.setAlpha(0);
            QLinearGradient alpha(r.topLeft(), r.topRight());
            alpha.setColorAt(0, clear);
            alpha.setColorAt(1, opaque);
            p.fillRect(r, alpha);
            drawMarker(p, r.left() + m_color.alphaF() * r.width(), r);
        },
        [this](qreal x, qreal) {
            QColor c = m_color;
            c.setAlphaF(static_cast<float>(x));
            pick(c);
        });
    m_values = new QLabel;
    m_values->setObjectName(QStringLiteral("colorValues"));
    m_values->setStyleSheet(QStringLiteral("color: gray;"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_area);
    layout->addWidget(m_hue);
    layout->addWidget(m_alpha);
    layout->addWidget(m_values);
    if (hexField) {
        m_hex = new QLineEdit;
        m_hex->setObjectName(QStringLiteral("colorHexField"));
        m_hex->setPlaceholderText(QStringLiteral("AARRGGBB"));
        connect(m_hex, &QLineEdit::textEdited, this, [this](const QString &text) {
            if (const auto parsed = parseHex(text))
                pick(*parsed);
        });
        layout->addWidget(m_hex);
    }
    showValue();
}

std::optional<QColor> ColorPicker::parseHex(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!hex.match(digits).hasMatch())
        return std::nullopt;
    if (digits.size() == 3) {
        QString doubled;
        for (const QChar c : digits)
            doubled += QString(2, c);
        digits = doubled;
    }
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    if (digits.size() != 8)
        return std::nullopt;
    return groupColorFromHex(digits);
}

void ColorPicker::setColor(const QColor &color)
{
    m_color = color;
    showValue();
}

void ColorPicker::pick(const QColor &color)
{
    m_color = color;
    showValue();
    Q_EMIT colorChanged(m_color);
}

void ColorPicker::showValue()
{
    const QColor c = m_color;
    const auto pct = [](float f) { return qRound(f * 100); };
    m_values->setText(QStringLiteral("RGB %1, %2, %3    A %10%\nHSV %4°, %5%, %6%    HSL %7°, %8%, %9%")
                          .arg(c.red())
                          .arg(c.green())
                          .arg(c.blue())
                          .arg(std::max(0, c.hsvHue()))
                          .arg(pct(c.hsvSaturationF()))
                          .arg(pct(c.valueF()))
                          .arg(std::max(0, c.hslHue()))
                          .arg(pct(c.hslSaturationF()))
                          .arg(pct(c.lightnessF()))
                          .arg(pct(c.alphaF())));
    if (m_hex && !m_hex->hasFocus())
        m_hex->setText(groupColorToHex(c));
    m_area->update();
    m_hue->update();
    m_alpha->update();
}

} // namespace tavrix
