#include "ShortcutOverlay.h"

#include "ShortcutWidget.h"
#include "view/common/AppContext.h"
#include "view/common/CloseButton.h"
#include "view/common/FocusReturn.h"
#include "view/desktop/term/logic/TermState.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tavrix {

namespace {

// A soft blur: shrinking and growing again with smooth scaling averages each pixel with
// its neighbours, which is all a backdrop under a translucent panel needs.
QPixmap blurred(const QPixmap &source)
{
    if (source.isNull())
        return source;
    const QSize small = (source.size() / 12).expandedTo(QSize(1, 1));
    return source.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

std::function<QWidget *(std::shared_ptr<TermState>)> ShortcutOverlay::factory()
{
    return [](std::shared_ptr<TermState> state) -> QWidget * {
        QWidget *window = AppContext::mainWindow();
        return window ? new ShortcutOverlay(window, std::move(state)) : nullptr;
    };
}

ShortcutOverlay::ShortcutOverlay(QWidget *window, std::shared_ptr<TermState> state)
    : QWidget(window)
    , m_state(std::move(state))
    , m_close(new CloseButton(this))
    , m_editor(nullptr)
{
    setObjectName(QStringLiteral("shortcutOverlay"));
    m_close->setObjectName(QStringLiteral("shortcutOverlayClose"));
    setFocusPolicy(Qt::ClickFocus);
    hide();

    m_editor = new ShortcutWidget(this);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 8, 0);
    top->addStretch(1);
    top->addWidget(m_close);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);
    column->addLayout(top);
    column->addWidget(m_editor, 1);

    connect(m_close, &QAbstractButton::clicked, this, &ShortcutOverlay::closePanel);
    connect(&m_state->shortcutOverlayHeight, &ObservableBase::changed, this, &ShortcutOverlay::redraw);
    window->installEventFilter(this);

    const QPointer<ShortcutOverlay> self(this);
    m_state->shortcutOverlaySetState = [self] {
        if (self)
            self->redraw();
    };
    m_state->shortcutFocusNode = this;
    redraw();
}

ShortcutOverlay::~ShortcutOverlay()
{
    if (m_state->shortcutFocusNode == this)
        m_state->shortcutFocusNode = nullptr;
}

void ShortcutOverlay::redraw()
{
    const double height = m_state->shortcutOverlayHeight.value();
    if (!(height > 0)) {
        hide();
        return;
    }
    if (isHidden()) {
        // Shown over whatever had the focus, which gets it back when the panel closes.
        FocusReturn::watch(this);
        captureBackdrop();
    }
    place();
    m_editor->refresh();
    raise();
    show();
    update();
}

void ShortcutOverlay::place()
{
    const QWidget *window = parentWidget();
    if (!window)
        return;
    setGeometry(panelGeometry(window->size(), m_state->shortcutOverlayHeight.value()));
}

QRect ShortcutOverlay::panelGeometry(const QSize &window, double panelHeight)
{
    // The bottom edge sits as far above the window's bottom as a panel of 0.6 of the window
    // leaves free below itself when centred. Whatever height is asked for, the panel stays
    // inside the window, so its close button can always be reached.
    const int windowHeight = window.height();
    const int width = qMin(PanelWidth, window.width());
    const int height = qBound(0, int(std::lround(panelHeight)), windowHeight);
    const int bottom = int(std::lround(windowHeight - (windowHeight - 0.6 * windowHeight) / 2));
    const int top = qMax(0, bottom - height);
    return QRect(qMax(0, (window.width() - width) / 2), top, width, height);
}

void ShortcutOverlay::captureBackdrop()
{
    QWidget *window = parentWidget();
    if (!window || !window->isVisible()) {
        m_backdrop = QPixmap();
        return;
    }
    // Taken while the panel is hidden, so it never shows itself.
    m_backdrop = blurred(window->grab());
}

bool ShortcutOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

void ShortcutOverlay::keyPressEvent(QKeyEvent *event)
{
    // A key box that records takes Escape as a key; anywhere else in the panel it closes it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        closePanel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShortcutOverlay::closePanel()
{
    m_state->shortcutOverlayHeight.set(0);
    redraw();
}

void ShortcutOverlay::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void ShortcutOverlay::focusOutEvent(QFocusEvent *event)
{
    // Losing the focus leaves the panel shown; it only redraws.
    QWidget::focusOutEvent(event);
    update();
}

void ShortcutOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppContext::theme().dark;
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
    p.fillPath(path, dark ? QColor(38, 40, 44, 210) : QColor(250, 250, 252, 210));
    p.restore();
    p.setPen(QPen(dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 30), 1));
    p.drawPath(path);
}

} // namespace tavrix
