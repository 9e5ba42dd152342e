/*
 * Draws a rounded panel in layers: the blurred backdrop, if one was set, then a tint worked out
 * from the theme when the panel is made, with the content widget laid out on top.
 */
#include "BlurredPanel.h"

#include "core/common/theme/ColorUtil.h"
#include "view/common/AppContext.h"
#include "view/common/Blur.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavrix {

namespace {

constexpr qreal BlurSigma = 5;

} // namespace

BlurredPanel::BlurredPanel(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_tint(tintFor(AppContext::theme().background, AppContext::theme().dark))
{
    setObjectName(QStringLiteral("blurredPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Padding, Padding, Padding, Padding);
    // The layout makes the content a child of the panel; without content the panel stays empty.
    if (m_content)
        layout->addWidget(m_content);
}

QColor BlurredPanel::tintFor(const QColor &scaffoldBackground, bool dark)
{
    QColor tint = adjustColorBrightness(scaffoldBackground, dark ? 1.5 : 0.7);
    tint.setAlphaF(dark ? 0.8f : 0.2f);
    return tint;
}

void BlurredPanel::setBackdrop(const QPixmap &backdrop)
{
    // Blurred once here, so repaints only draw the stored result.
    m_backdrop = gaussianBlurred(backdrop, BlurSigma);
    update();
}

void BlurredPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), Radius, Radius);
    // Keeps the rectangular backdrop out of the rounded corners.
    p.setClipPath(path);
    if (!m_backdrop.isNull())
        p.drawPixmap(rect(), m_backdrop);
    p.fillPath(path, m_tint);
}

} // namespace tavrix
