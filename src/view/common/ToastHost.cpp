/*
 * Turns requests from the toast bus into toasts in a host window and passes snackbar requests on
 * to showSnackbar. A toast starts its own timer when built and only signals that its time is up;
 * the host then takes it off the list, deletes it and moves the rest up. The stack is placed anew
 * when a toast comes or goes and when the host window is resized. The list of widgets to keep
 * clear is shared by all hosts, so the layout picks out those inside its own window.
 */
#include "ToastHost.h"

#include "Snackbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrix {

namespace {

QColor kindColor(ToastKind kind)
{
    switch (kind) {
    case ToastKind::Info: return QColor(0xFF2B64F6);
    case ToastKind::Success: return QColor(0xFF2EA043);
    case ToastKind::Warning: return QColor(0xFFF0A020);
    case ToastKind::Error: return QColor(0xFFE5484D);
    }
    // Reached only by a value that is none of the four kinds.
    return Qt::gray;
}

QString kindGlyph(ToastKind kind)
{
    switch (kind) {
    case ToastKind::Info: return QStringLiteral("i");
    case ToastKind::Success: return QStringLiteral("✓");
    case ToastKind::Warning: return QStringLiteral("!");
    case ToastKind::Error: return QStringLiteral("✕");
    }
    return {};
}

constexpr int ToastWidth = 320;
constexpr int Margin = 16;
constexpr int Gap = 8;

// A toast's height for its fixed width: its wrapped text measured at that width, so a
// long description (a path) is shown whole rather than cut at the size hint's guess.
void fitToWidth(QWidget *toast)
{
    const int height = toast->hasHeightForWidth() ? toast->heightForWidth(ToastWidth) : toast->sizeHint().height();
    toast->resize(ToastWidth, std::max(height, toast->minimumSizeHint().height()));
}

QList<QPointer<QWidget>> &keptClear()
{
    // Guarded pointers, so a widget deleted elsewhere turns to null here instead of dangling.
    static QList<QPointer<QWidget>> widgets;
    return widgets;
}

} // namespace

ToastWidget::ToastWidget(const QString &title, const QString &description, ToastKind kind, int durationMs,
                         QWidget *parent)
    : QFrame(parent)
    , m_kind(kind)
    , m_title(title)
    , m_description(description)
{
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(ToastWidth);

    auto *icon = new QLabel(kindGlyph(kind), this);
    icon->setTextFormat(Qt::PlainText);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(24, 24);
    // A radius of 12, half the label's fixed side of 24, turns the square into a disc.
    icon->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 12px; font-weight: bold; }")
                            .arg(kindColor(kind).name()));
    // Toasts carry names from servers and files: never read as markup.
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(QStringLiteral("QLabel { color: #202124; font-weight: bold; font-size: 14px; background: transparent; }"));
    heading->setWordWrap(true);
    auto *text = new QLabel(description, this);
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("QLabel { color: #4a4d52; font-size: 13px; background: transparent; }"));
    text->setWordWrap(true);
    // A hidden label takes no room in the layout, so an empty description leaves no blank line
    // under the heading.
    text->setVisible(!description.isEmpty());

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(heading);
    texts->addWidget(text);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);

    m_timer.setSingleShot(true);
    m_timer.setInterval(durationMs);
    connect(&m_timer, &QTimer::timeout, this, &ToastWidget::expired);
    // The time counts from construction, not from the moment the toast is shown.
    m_timer.start();
}

void ToastWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel in on each side keeps the antialiased edge within the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, QColor(255, 255, 255, 245));
    // A thin bar in the kind's colour on the left edge tells the kind at a glance.
    p.setClipPath(path);
    // The clip gives the bar's outer corners the same rounding as the background.
    p.fillRect(QRect(0, 0, 4, height()), kindColor(m_kind));
}

ToastHost::ToastHost(QWidget *host)
    : QObject(host)
    , m_host(host)
{
    connect(&ToastBus::instance(), &ToastBus::toastRequested, this, &ToastHost::show);
    // The snackbar goes to this host's own window; a null window would send it to the main window
    // instead.
    connect(&ToastBus::instance(), &ToastBus::snackbarRequested, this, [this](const QString &title, const QString &text) {
        if (m_host)
            showSnackbar(title, text, m_host);
    });
    if (host)
        host->installEventFilter(this);
}

QList<ToastWidget *> ToastHost::visibleToasts() const
{
    QList<ToastWidget *> out;
    for (const auto &t : m_toasts) {
        // A toast deleted before its time was up leaves a null entry, which is skipped here and in
        // the layout.
        if (t)
            out.append(t.data());
    }
    return out;
}

void ToastHost::show(const QString &title, const QString &description, ToastKind kind, int durationMs)
{
    if (!m_host)
        return;
    auto *toast = new ToastWidget(title, description, kind, durationMs, m_host);
    // The toast is still emitting its signal when this runs, so its deletion is left to the event
    // loop. It leaves the list first, so that the layout closes its gap at once.
    connect(toast, &ToastWidget::expired, this, [this, toast] {
        m_toasts.removeAll(toast);
        toast->deleteLater();
        layoutToasts();
    });
    m_toasts.append(toast);
    fitToWidth(toast);
    toast->show();
    toast->raise();
    layoutToasts();
}

void ToastHost::keepClear(QWidget *widget)
{
    // Entries whose widget is gone compare equal to null; dropping them here stops the shared list
    // from growing with every control that came and went.
    keptClear().removeAll(nullptr);
    if (widget && !keptClear().contains(widget))
        keptClear().append(widget);
}

void ToastHost::layoutToasts()
{
    if (!m_host)
        return;
    int y = Margin + 30; // below the caption buttons
    const QRect column(m_host->width() - ToastWidth - Margin, 0, ToastWidth, m_host->height());
    for (const QPointer<QWidget> &kept : keptClear()) {
        // The position is mapped to the host below, which needs the host to be an ancestor; this
        // also passes over widgets of other windows.
        if (!kept || !kept->isVisible() || !m_host->isAncestorOf(kept))
            continue;
        const QRect area(kept->mapTo(m_host.data(), QPoint(0, 0)), kept->size());
        // With y at 46, a control 32 high with its top at 40 has its last row at 71, so the toasts
        // start at 71 + 1 + 8 = 80. A control beside the column, or one that starts 48 pixels or
        // more below y, moves nothing.
        if (area.left() < column.right() && area.right() > column.left() && area.top() < y + 48)
            y = std::max(y, area.bottom() + 1 + Gap);
    }
    for (const auto &t : m_toasts) {
        if (!t)
            continue;
        // Measured again on each layout, since the next toast's place depends on this height:
        // after one 60 high at 46, the next lies at 46 + 60 + 8 = 114.
        fitToWidth(t);
        t->move(m_host->width() - t->width() - Margin, y);
        t->raise();
        y += t->height() + Gap;
    }
}

bool ToastHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        layoutToasts();
    return QObject::eventFilter(watched, event);
}

} // namespace tavrix
