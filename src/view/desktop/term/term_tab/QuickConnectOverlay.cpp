/*
 * Shows the quick-connect list as a child widget floating over a window, from opening to removal.
 * The static opener builds it, captures the backdrop, places it and hands it the focus. From then
 * on two inputs drive it: the window's resize events, seen through an event filter, move or slide
 * it, and the application's focus changes end it. One geometry function serves opening, following
 * and each animation step, so they agree on the place.
 */
#include "QuickConnectOverlay.h"

#include "BlurredPanel.h"
#include "FastConnection.h"
#include "view/common/FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace tavrix {

QuickConnectOverlay::QuickConnectOverlay(QWidget *window)
    : QWidget(window)
    , m_window(window)
    , m_list(new FastConnection)
    , m_panel(new BlurredPanel(m_list, this))
{
    setObjectName(QStringLiteral("quickConnectOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);

    m_height.setDuration(AnimationMs);
    m_height.setEasingCurve(QEasingCurve::InOutCubic);
    // Each step takes the place from the window's present size and pins the bottom edge, moving
    // only the top. With a window 800 high the target spans y 200 to 599; at an animated height of
    // 300 the top becomes 599 + 1 - 300 = 300.
    connect(&m_height, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        QRect target = panelGeometry(m_window ? m_window->size() : size());
        const int height = value.toInt();
        target.setTop(target.bottom() + 1 - height);
        setGeometry(target);
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { onFocusChanged(now); });
    if (window)
        window->installEventFilter(this);
}

QuickConnectOverlay *QuickConnectOverlay::open(QWidget *window)
{
    if (!window)
        return nullptr;
    auto *overlay = new QuickConnectOverlay(window);
    FocusReturn::watch(overlay, FocusReturn::focusIn(window));
    const QRect geometry = panelGeometry(window->size());
    // What lies beneath, taken before the panel covers it.
    overlay->m_panel->setBackdrop(window->grab(geometry));
    overlay->setGeometry(geometry);
    overlay->show();
    overlay->raise();
    overlay->setFocus(Qt::OtherFocusReason);
    return overlay;
}

// For a window 801 high the height truncates to 400, the bottom gap is 401 / 2 = 200 and the top
// is 201.
QRect QuickConnectOverlay::panelGeometry(const QSize &window)
{
    const int height = int(window.height() * 0.5);
    const int bottomGap = (window.height() - height) / 2;
    return QRect((window.width() - 380) / 2, window.height() - bottomGap - height, PanelWidth, height);
}

bool QuickConnectOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The window already has its new size when this event arrives, so follow() can read it. The
    // base call lets the event go on to the window.
    if (watched == m_window && event->type() == QEvent::Resize)
        follow();
    return QWidget::eventFilter(watched, event);
}

void QuickConnectOverlay::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void QuickConnectOverlay::onFocusChanged(QWidget *now)
{
    // A null widget means that no control of the application has the focus, as when the user
    // switches to another program; the overlay stays then.
    if (m_closing || !now || now == this || isAncestorOf(now))
        return;
    // Focus went to another control of the program: the overlay is done.
    m_closing = true;
    // Hiding can move the focus and call this handler again, hence the flag set beforehand.
    // Deletion waits for the event loop because this runs inside a focus signal.
    hide();
    deleteLater();
}

void QuickConnectOverlay::follow()
{
    if (!m_window)
        return;
    const QRect target = panelGeometry(m_window->size());
    // The place follows at once; a change of height slides.
    m_height.stop();
    if (target.height() == height()) {
        setGeometry(target);
        return;
    }
    // Starting from the height on screen lets a resize during a slide carry on without a jump.
    m_height.setStartValue(height());
    m_height.setEndValue(target.height());
    m_height.start();
}

} // namespace tavrix
