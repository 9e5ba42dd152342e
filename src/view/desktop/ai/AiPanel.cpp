#include "AiPanel.h"

#include "AiPage.h"

#include "core/common/theme/ColorUtil.h"
#include "view/common/AppContext.h"
#include "view/common/Blur.h"
#include "view/common/CloseButton.h"
#include "view/common/FocusReturn.h"
#include "view/common/WindowLayer.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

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
    : QWidget(window)
    , m_height(std::move(height))
    , m_close(new CloseButton(this))
    , m_chat(nullptr)
    , m_animation(this, "panelHeight")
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
        // Taken while the panel is hidden, so the first frame already has it.
        m_beneath = QImage();
        readBackdrop();
        place();
        raiseUnderLayers();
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
        raiseUnderLayers();
        show();
    }
    update();
}

void AiPanel::raiseUnderLayers()
{
    raise();
    QWidget *window = parentWidget();
    if (!window)
        return;
    // The window's children run from the bottom of the stack to its top: the first layer
    // in sight is the lowest one, and the panel goes just beneath it.
    for (QObject *child : window->children()) {
        auto *layer = qobject_cast<WindowLayer *>(child);
        if (layer && layer->isVisible()) {
            stackUnder(layer);
            return;
        }
    }
}

int AiPanel::bottomEdge() const
{
    const QWidget *window = parentWidget();
    if (!window)
        return 0;
    const auto bars = window->findChildren<QWidget *>(QString::fromLatin1(StatusBarName));
    for (const QWidget *bar : bars) {
        if (bar->isVisible())
            return bar->mapTo(window, QPoint(0, 0)).y();
    }
    return window->height();
}

void AiPanel::place()
{
    const QWidget *window = parentWidget();
    if (!window)
        return;
    const int bottom = bottomEdge();
    const int height = std::min(m_panelHeight, bottom);
    setGeometry(window->width() - PanelWidth, bottom - height, PanelWidth, height);
}

QImage AiPanel::grabBeneath(QPoint &origin) const
{
    const QWidget *window = parentWidget();
    if (!window || !window->isVisible())
        return {};
    // The band the panel can cover, with room around it for the blur to read from.
    const QRect band = QRect(window->width() - PanelWidth, 0, PanelWidth, window->height())
                           .adjusted(-BackdropMargin, 0, 0, 0)
                           .intersected(window->rect());
    origin = band.topLeft();
    const qreal ratio = devicePixelRatioF();
    QImage picture(band.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(window->palette().color(QPalette::Window));
    QPainter p(&picture);
    // Only what lies beneath in the window's stacking order: the panel never paints itself
    // into its own backdrop, and dialogs above it are not part of it either.
    for (QObject *child : window->children()) {
        if (child == this)
            break;
        auto *sibling = qobject_cast<QWidget *>(child);
        if (!sibling || !sibling->isVisible() || sibling->isWindow())
            continue;
        const QRect overlap = sibling->geometry().intersected(band);
        if (overlap.isEmpty())
            continue;
        p.drawPixmap(overlap.topLeft() - band.topLeft(), sibling->grab(overlap.translated(-sibling->pos())));
    }
    return picture;
}

void AiPanel::refreshBackdrop()
{
    m_refreshPending = false;
    if (isHidden())
        return;
    // The page beneath may have changed, and with it whether a status bar shows there.
    place();
    readBackdrop();
}

void AiPanel::readBackdrop()
{
    QPoint origin;
    QImage beneath = grabBeneath(origin);
    m_lastRefresh.start();
    // A repaint of our own (the chat, the animation) leaves the page beneath as it was.
    if (beneath == m_beneath && origin == m_backdropOrigin)
        return;
    m_beneath = std::move(beneath);
    m_backdropOrigin = origin;
    m_backdrop = m_beneath.isNull() ? QPixmap()
                                    : gaussianBlurred(QPixmap::fromImage(m_beneath), ai_panel::BlurSigma);
    update();
}

void AiPanel::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // At most one reading per RefreshGapMs, so a page that animates beneath the panel costs
    // a few readings a second, not one per frame.
    const qint64 since = m_lastRefresh.isValid() ? m_lastRefresh.elapsed() : RefreshGapMs;
    QTimer::singleShot(int(std::max<qint64>(0, RefreshGapMs - since)), this, &AiPanel::refreshBackdrop);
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
        const QPoint at = pos() - m_backdropOrigin;
        const QRect source(QPointF(at * ratio).toPoint(), QSizeF(size() * ratio).toSize());
        p.drawPixmap(rect(), m_backdrop, source);
    }
    p.fillPath(path, tintFor(theme.background, theme.dark));
    p.restore();
    p.setPen(QPen(theme.dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 30), 1));
    p.drawPath(path);
    // Whatever made this paint may have been the page beneath changing (another page, new
    // output): the backdrop is read again once the paint is over.
    scheduleRefresh();
}

} // namespace tavrix
