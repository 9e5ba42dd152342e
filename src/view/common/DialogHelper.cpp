/*
 * Shows a widget in a rounded, centred box over a dimmed window, with a blurred picture of that
 * window inside the box. The constructor takes the picture, the layout places the box, and
 * paintEvent() draws everything behind the content from the box's current geometry. Escape and a
 * tap outside both end in closeDialog(), which hides the dialog, tells listeners and then
 * schedules its deletion.
 */
#include "DialogHelper.h"

#include "AppContext.h"
#include "Blur.h"
#include "core/common/theme/ColorUtil.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavrix {

namespace {

constexpr int Padding = 16;

constexpr qreal BlurSigma = 5;

} // namespace

// The colour is translucent in both themes, so the blurred picture shows through it: half of it in
// the dark theme, about a third in the light one.
QColor BlurredDialog::boxColorFor(const QColor &scaffold, bool dark)
{
    QColor c = dark ? adjustColorBrightness(scaffold, 1.5) : adjustColorBrightness(scaffold, 0.85);
    c.setAlphaF(dark ? 0.5f : 0.65f);
    return c;
}

BlurredDialog::BlurredDialog(QWidget *window, QWidget *child, int width, int radius)
    : WindowLayer(window)
    , m_child(child)
    , m_box(new QWidget(this))
    , m_width(width)
    , m_radius(radius)
{
    setObjectName(QStringLiteral("blurredDialog"));
    const AppTheme &theme = AppContext::theme();
    m_boxColor = boxColorFor(theme.background, theme.dark);
    captureBackdrop();

    m_box->setObjectName(QStringLiteral("dialogBox"));
    m_box->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(Padding, Padding, Padding, Padding);
    // The layout makes the box the child's parent, so the content is deleted together with the
    // dialog.
    if (m_child)
        layout->addWidget(m_child);
    m_box->setFixedWidth(width);
    connect(this, &WindowLayer::outsideTapped, this, &BlurredDialog::closeDialog);
    setFocusPolicy(Qt::StrongFocus);
}

void BlurredDialog::captureBackdrop()
{
    // Grabbed before showNewDialog() shows the dialog, so the box is not in its own backdrop.
    // Without a parent the picture stays null and paintEvent() leaves it out.
    if (QWidget *w = parentWidget())
        m_backdrop = gaussianBlurred(w->grab(), BlurSigma);
}

QRect BlurredDialog::boxRect() const
{
    // Wrapped text needs the box's real width to know its height; the size hint alone
    // measures it at some other width and cut long messages off.
    const int boxHeight = m_box->hasHeightForWidth() ? m_box->heightForWidth(m_width) : m_box->sizeHint().height();
    const QSize size(m_width, boxHeight);
    // Centred in the layer: a 400 wide box in a 1,000 wide layer starts at x = 300.
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void BlurredDialog::resizeEvent(QResizeEvent *event)
{
    WindowLayer::resizeEvent(event);
    m_box->setGeometry(boxRect());
}

void BlurredDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 138)); // the barrier
    const QRect box = m_box->geometry();
    QPainterPath path;
    path.addRoundedRect(QRectF(box), m_radius, m_radius);
    // Shadow: black at 26 %.
    p.fillPath(path.translated(0, 4), QColor(0, 0, 0, 66));
    p.save();
    // Keeps the rectangular picture out of the rounded corners.
    p.setClipPath(path);
    // The source rectangle counts in device pixels: at ratio 2, a box at (100, 50) reads from
    // (200, 100), at twice its size.
    if (!m_backdrop.isNull())
        p.drawPixmap(box, m_backdrop, QRectF(box.topLeft() * m_backdrop.devicePixelRatio(), box.size() * m_backdrop.devicePixelRatio()).toRect());
    p.fillPath(path, m_boxColor);
    p.restore();
}

void BlurredDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeDialog();
        return;
    }
    WindowLayer::keyPressEvent(event);
}

void BlurredDialog::closeDialog()
{
    // A repeated call, such as one from a slot of closed(), stops here, while a dialog that was
    // never shown can still be closed.
    if (!isVisible() && property("closing").toBool())
        return;
    setProperty("closing", true);
    hide();
    Q_EMIT closed();
    // Deletion waits for the event loop, since the call may come from a widget inside the dialog
    // whose handler is still running.
    deleteLater();
}

// Walks up from the widget and closes only the nearest dialog around it; a null widget or one
// outside any dialog does nothing.
void BlurredDialog::closeFor(QWidget *inside)
{
    for (QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<BlurredDialog *>(w)) {
            dialog->closeDialog();
            return;
        }
    }
}

BlurredDialog *showNewDialog(QWidget *child, int width, int radius)
{
    // The dialog deletes itself after closing, so the returned pointer must not be used past that.
    auto *dialog = new BlurredDialog(AppContext::mainWindow(), child, width, radius);
    dialog->show();
    dialog->raise();
    dialog->setFocus();
    // The box's height follows its content, known only once the child is shown.
    dialog->findChild<QWidget *>(QStringLiteral("dialogBox"))->setGeometry(dialog->boxRect());
    return dialog;
}

} // namespace tavrix
