#include "AiPanel.h"

#include "AiPage.h"

#include "core/common/theme/ColorUtil.h"
#include "view/common/AppContext.h"
#include "view/common/Blur.h"
#include "view/common/CloseButton.h"
#include "view/common/FocusReturn.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tavrix {

namespace ai_panel {

// Same softness as the blurred dialog's backdrop.
constexpr qreal BlurSigma = 5;

} // namespace ai_panel

QWidget *AiPanel::makeChat(QWidget *parent)
{
    return new AiPage(parent);
}

QColor AiPanel::tintFor(const QColor &pageBackground, bool dark)
{
    QColor tint = adjustColorBrightness(pageBackground, dark ? 1.5 : 0.7);
    tint.setAlphaF(dark ? 0.8f : 0.2f);
    return tint;
}

AiPanel::AiPanel(QWidget *window, std::shared_ptr<Observable<double>> height, std::function<void()> onClose)
    : QWidget(window), m_height(std::move(height)), m_close(new CloseButton(this)), m_chat(nullptr),
      m_animation(this, "panelHeight")
{
    setObjectName(QStringLiteral("aiPanel"));
    m_close->setObjectName(QStringLiteral("aiPanelClose"));
    hide();
    m_chat = makeChat(this);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(8, 0, 0, 0);
    top->addWidget(m_close);
    top->addStretch(1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    column->addLayout(top);
    column->addWidget(m_chat, 1);

    connect(m_close, &QAbstractButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    m_animation.setDuration(AnimationMs);
    m_animation.setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_height.get(), &ObservableBase::changed, this, &AiPanel::animateToTarget);
    if (window)
        window->installEventFilter(this);
}

void AiPanel::animateToTarget()
{
    const int target = int(std::lround(std::max(0.0, m_height->value())));
    if (target > 0 && isHidden()) {
        FocusReturn::watch(this);
        captureBackdrop();
        place();
        raise();
        show();
    }
    m_animation.stop();
    if (target == m_panelHeight)
        return;
    m_animation.setStartValue(m_panelHeight);
    m_animation.setEndValue(target);
    m_animation.start();
}

void AiPanel::setPanelHeight(int height)
{
    m_panelHeight = std::max(0, height);
    if (m_panelHeight == 0) {
        hide();
        return;
    }
    place();
    if (isHidden()) {
        raise();
        show();
    }
    update();
}

void AiPanel::place()
{
    const QWidget *window = parentWidget();
    if (!window)
        return;
    setGeometry(window->width() - PanelWidth, window->height() - m_panelHeight, PanelWidth, m_panelHeight);
}

void AiPanel::captureBackdrop()
{
    QWidget *window = parentWidget();
    if (!window || !window->isVisible()) {
        m_backdrop = QPixmap();
        return;
    }
    // Taken while the panel is hidden, so it never shows itself.
    m_backdrop = gaussianBlurred(window->grab(), ai_panel::BlurSigma);
}

bool AiPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

void AiPanel::mousePressEvent(QMouseEvent *event)
{
    // A press on the panel stays with it, never reaching the page beneath.
    event->accept();
}

void AiPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = AppContext::theme();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, Radius, Radius);
    p.save();
    p.setClipPath(path);
    if (!m_backdrop.isNull()) {
        const qreal ratio = m_backdrop.devicePixelRatio();
        const QRect source(QPointF(pos() * ratio).toPoint(), QSizeF(size() * ratio).toSize());
        p.drawPixmap(rect(), m_backdrop, source);
    }
    p.fillPath(path, tintFor(theme.background, theme.dark));
    p.restore();
    p.setPen(QPen(theme.dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 30), 1));
    p.drawPath(path);
}

} // namespace tavrix
