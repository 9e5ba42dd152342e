/*
 * Shows the panel's transfers in two places that observe the same task list: a small badge with
 * the number of unfinished tasks, and a sheet that slides up with a row for each task. The rows
 * are painted by a delegate, which reports button presses as a row and a button; the sheet looks
 * up the task through its model and acts on it. Cancelling and clearing write a new list back, and
 * the change signal then brings the badge and the header count up to date. Both classes hold the
 * list by reference, so it must outlive them.
 */
#include "TransferSheet.h"

#include "TransferTaskList.h"
#include "core/sftp/FileManager.h"
#include "platform/process/FileExplorer.h"
#include "view/common/AppContext.h"
#include "view/common/PaintedIcon.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrix {

// ---- the badge ----

TransferBadge::TransferBadge(ObservableList<std::shared_ptr<FileManager>> &tasks, QWidget *parent)
    : QLabel(parent)
    , m_tasks(tasks)
{
    setObjectName(QStringLiteral("sftpTransferBadge"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    // Clicks go through the badge to whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel { background: #e53935; color: white; font-weight: bold; font-size: 9px;"
                                 " border-radius: 7px; padding: 0 3px; }"));
    setMinimumSize(14, 14);
    connect(&m_tasks, &ObservableBase::changed, this, [this] { watch(); });
    watch();
}

// Runs again on each change of the list, since a new task needs its own status connection. The
// list's signal alone would miss a task that finishes while staying listed.
void TransferBadge::watch()
{
    // Replacing the context object destroys the old one and with it the earlier status
    // connections. Without this, a task that stays through three list changes would trigger
    // several recounts for one status change.
    m_taskWatch = std::make_unique<QObject>();
    for (const std::shared_ptr<FileManager> &task : m_tasks)
        connect(&task->status, &ObservableBase::changed, m_taskWatch.get(), [this] { recount(); });
    recount();
}

void TransferBadge::recount()
{
    int unfinished = 0;
    for (const std::shared_ptr<FileManager> &task : m_tasks)
        unfinished += task->isUnfinished() ? 1 : 0;
    m_count = unfinished;
    setText(QString::number(unfinished));
    // Follows setText() so that the badge is measured with the new number and widens from "9" to
    // "10".
    adjustSize();
    setVisible(unfinished > 0);
}

// ---- the sheet ----

TransferSheet::TransferSheet(ObservableList<std::shared_ptr<FileManager>> &tasks, QWidget *parent)
    : QWidget(parent)
    , revealer(&showInFileExplorer)
    , m_tasks(tasks)
    , m_model(new TransferTaskListModel(tasks, this))
    , m_delegate(new TransferRowDelegate(this))
    , m_list(new QListView)
    , m_count(new QLabel)
    , m_clear(new QToolButton)
    , m_close(new QToolButton)
    , m_slide(new QPropertyAnimation(this, "geometry", this))
    , m_spin(new QTimer(this))
{
    setObjectName(QStringLiteral("sftpTransferSheet"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the surface and the rounded corners would be missing.
    setAttribute(Qt::WA_StyledBackground);
    m_count->setObjectName(QStringLiteral("sftpTransferCount"));
    m_count->setTextFormat(Qt::PlainText);
    QFont bold = m_count->font();
    bold.setBold(true);
    m_count->setFont(bold);

    m_clear->setObjectName(QStringLiteral("sftpClearDoneButton"));
    m_clear->setToolTip(QStringLiteral("清空已完成的任务"));
    m_clear->setAutoRaise(true);
    m_close->setObjectName(QStringLiteral("sftpSheetCloseButton"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAutoRaise(true);
    // The sheet stays in the panel while the user switches the theme: its look follows.
    AppContext::followTheme(this, [this] {
        const AppTheme &theme = AppContext::theme();
        setStyleSheet(QStringLiteral("#sftpTransferSheet { background: %1; border-top-left-radius: 12px;"
                                     " border-top-right-radius: 12px; border: 1px solid %2; }")
                          .arg(theme.surface.name(), theme.inputBorder.name()));
        const QColor ink = theme.onSurface;
        m_clear->setIcon(gridLineIcon(18, ink, 1.8, [](QPainter &p) {
            // A bin with its lid.
            p.drawLine(QPointF(5, 7), QPointF(19, 7));
            p.drawLine(QPointF(10, 7), QPointF(10, 4));
            p.drawLine(QPointF(10, 4), QPointF(14, 4));
            p.drawLine(QPointF(14, 4), QPointF(14, 7));
            p.drawRoundedRect(QRectF(7, 7, 10, 13), 1.5, 1.5);
            p.drawLine(QPointF(10.5, 10.5), QPointF(10.5, 16.5));
            p.drawLine(QPointF(13.5, 10.5), QPointF(13.5, 16.5));
        }));
        m_close->setIcon(gridLineIcon(18, ink, 1.8, [](QPainter &p) {
            // Two strokes meeting at (12, 15). As y grows downwards they form an arrow pointing
            // down, the way the sheet leaves.
            p.drawLine(QPointF(6, 9), QPointF(12, 15));
            p.drawLine(QPointF(12, 15), QPointF(18, 9));
        }));
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { clearDone(); });
    connect(m_close, &QToolButton::clicked, this, [this] { Q_EMIT closeRequested(); });

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 8, 0);
    header->addWidget(m_count, 1);
    header->addWidget(m_clear);
    header->addWidget(m_close);

    m_list->setObjectName(QStringLiteral("sftpTransferList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view measure one row and use that size for all, so the delegate has to keep its
    // rows equally high.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_delegate, &TransferRowDelegate::buttonPressed, this, [this](int row, TransferRowDelegate::Button button) {
        switch (button) {
        case TransferRowDelegate::Button::Cancel:
            cancelTask(row);
            break;
        case TransferRowDelegate::Button::PauseResume:
            togglePause(row);
            break;
        case TransferRowDelegate::Button::Reveal:
            revealTask(row);
            break;
        }
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(header);
    layout->addWidget(m_list, 1);

    connect(&m_tasks, &ObservableBase::changed, this, [this] { updateCount(); });
    updateCount();

    // The busy indicators turn while the sheet is up.
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees make a turn, at 80 ms each just under a second. The remainder
        // brings 330 + 30 back to 0.
        m_delegate->setSpinAngle((m_delegate->spinAngle() + 30) % 360);
        // The rows are painted on the viewport, so that is the widget to repaint.
        m_list->viewport()->update();
    });

    m_slide->setDuration(SlideMs);
    m_slide->setEasingCurve(QEasingCurve::InOutCubic);
    // The signal comes at the end of both directions. Hiding waits for it so that the downward
    // slide stays visible, and m_shown keeps a sheet that has just come up from being hidden.
    connect(m_slide, &QPropertyAnimation::finished, this, [this] {
        if (!m_shown)
            hide();
    });
    hide();
}

TransferSheet::~TransferSheet() = default;

void TransferSheet::updateCount()
{
    m_count->setText(QStringLiteral("当前任务数量: ") + QString::number(m_tasks.size()));
}

// The sheet takes 60% of the host's height, but at least 160: a host 500 high gives 300 with the
// top at 200, one 200 high gives 160 with the top at 40. Hidden means the same size just below the
// host's bottom edge. Without a parent the current geometry is kept.
QRect TransferSheet::geometryFor(bool shown) const
{
    const QWidget *host = parentWidget();
    if (!host)
        return geometry();
    const int height = std::max(160, int(host->height() * 0.6));
    const int top = shown ? host->height() - height : host->height();
    return QRect(0, top, host->width(), height);
}

// Puts the sheet straight where it belongs for the parent's present size. A running slide is
// stopped first, because it would go on writing geometries worked out for the old size.
void TransferSheet::place()
{
    if (m_slide->state() == QAbstractAnimation::Running)
        m_slide->stop();
    setGeometry(geometryFor(m_shown));
}

// A repeated call with the same value does nothing, so it does not restart the slide.
void TransferSheet::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    m_slide->stop();
    if (shown) {
        // Opening starts from below the edge, and the geometry is set before show() so that the
        // sheet does not flash up at its old place. raise() puts it above its siblings.
        setGeometry(geometryFor(false));
        show();
        raise();
        m_spin->start();
    } else {
        m_spin->stop();
    }
    // Starts from the present geometry, so closing halfway through the opening slide continues
    // from there without a jump.
    m_slide->setStartValue(geometry());
    m_slide->setEndValue(geometryFor(shown));
    m_slide->start();
}

void TransferSheet::cancelTask(int row)
{
    // The model gives null for a row without a task. The local pointer also keeps the task alive
    // while it is taken off the list below.
    const std::shared_ptr<FileManager> task = m_model->taskAt(row);
    if (!task)
        return;
    task->cancel();
    // The row goes at once; the work behind it stops at its next step.
    QList<std::shared_ptr<FileManager>> left = m_tasks.value();
    left.removeOne(task);
    m_tasks.set(std::move(left));
}

void TransferSheet::togglePause(int row)
{
    if (const std::shared_ptr<FileManager> task = m_model->taskAt(row))
        task->togglePause();
}

void TransferSheet::revealTask(int row)
{
    const std::shared_ptr<FileManager> task = m_model->taskAt(row);
    // Needs a finished task with a known local path; otherwise the press has no effect. revealer
    // is a replaceable function and may be empty, so it is tested too.
    if (task && task->status.value() == FileManager::Done && !task->localPath.isEmpty() && revealer)
        revealer(task->localPath);
}

// Keeps every task whose status is not Done, in its order, and sets the list once, so observers
// react to one change instead of one for each removed row. The files themselves are not touched.
void TransferSheet::clearDone()
{
    QList<std::shared_ptr<FileManager>> left;
    for (const std::shared_ptr<FileManager> &task : m_tasks)
        if (task->status.value() != FileManager::Done)
            left.append(task);
    m_tasks.set(std::move(left));
}

} // namespace tavrix
