/*
 * Turns the shared list of transfer tasks into the rows of a list view, then draws those rows and
 * reads clicks on them. The model keeps its own copy of the list, rebuilds it when the list
 * changes, and asks for a repaint of a single row when a watched field of its task changes. The
 * delegate fetches the task behind a row from the model, both to paint it and to see which button
 * a click hit. Painting and hit testing must use the same inset and the same buttonRect() slots,
 * or clicks would miss what is drawn. A hit is only emitted as a row and a button; no task is
 * changed here.
 */
#include "TransferTaskList.h"

#include "core/common/util/SafeText.h"
#include "core/sftp/FileManager.h"
#include "view/common/AppContext.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tavrix {

namespace {

enum TransferRoles { TransferTaskRole = Qt::UserRole + 1 };

const QColor &transferDoneGreen()
{
    static const QColor green(0x2e, 0xa0, 0x43);
    return green;
}

const QColor &transferAlertRed()
{
    static const QColor red(0xe5, 0x39, 0x35);
    return red;
}

// For PauseResume the status picks the shape: two bars while running, a green tick when done, and
// a filled red triangle in every other state. The other two buttons ignore the status. The painter
// is saved and restored, so the pen and brush set here do not reach the rest of the row.
void paintTransferGlyph(QPainter &p, const QRect &box, TransferRowDelegate::Button button, int status,
                        const QColor &ink)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // The 24-pixel box from buttonRect() leaves 14 by 14 pixels after this inset; the fractions
    // below are parts of that square.
    const QRectF r = QRectF(box).adjusted(5, 5, -5, -5);
    QPen pen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (button) {
    case TransferRowDelegate::Button::PauseResume:
        if (status == FileManager::Running) {
            p.setPen(pen);
            p.drawLine(QPointF(r.left() + r.width() * 0.32, r.top()), QPointF(r.left() + r.width() * 0.32, r.bottom()));
            p.drawLine(QPointF(r.left() + r.width() * 0.68, r.top()), QPointF(r.left() + r.width() * 0.68, r.bottom()));
        } else if (status == FileManager::Done) {
            pen.setColor(transferDoneGreen());
            p.setPen(pen);
            QPainterPath tick;
            tick.moveTo(r.left(), r.center().y());
            tick.lineTo(r.left() + r.width() * 0.4, r.bottom() - r.height() * 0.1);
            tick.lineTo(r.right(), r.top() + r.height() * 0.1);
            p.drawPath(tick);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(transferAlertRed());
            QPainterPath play;
            play.moveTo(r.left() + r.width() * 0.2, r.top());
            play.lineTo(r.right(), r.center().y());
            play.lineTo(r.left() + r.width() * 0.2, r.bottom());
            play.closeSubpath();
            p.drawPath(play);
        }
        break;
    case TransferRowDelegate::Button::Reveal: {
        p.setPen(pen);
        QPainterPath folder;
        folder.moveTo(r.left(), r.bottom());
        folder.lineTo(r.left(), r.top() + r.height() * 0.12);
        folder.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.12);
        folder.lineTo(r.left() + r.width() * 0.5, r.top() + r.height() * 0.28);
        folder.lineTo(r.right(), r.top() + r.height() * 0.28);
        folder.lineTo(r.right(), r.bottom());
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    case TransferRowDelegate::Button::Cancel:
        p.setPen(pen);
        p.drawLine(r.topLeft() + QPointF(1, 1), r.bottomRight() - QPointF(1, 1));
        p.drawLine(r.topRight() + QPointF(-1, 1), r.bottomLeft() + QPointF(1, -1));
        break;
    }
    p.restore();
}

} // namespace

// ---- the model ----

TransferTaskListModel::TransferTaskListModel(ObservableList<std::shared_ptr<FileManager>> &tasks, QObject *parent)
    : QAbstractListModel(parent)
    , m_tasks(tasks)
{
    // A change of the list rebuilds all rows; the direct call after this picks up the tasks
    // already listed.
    connect(&m_tasks, &ObservableBase::changed, this, [this] { reset(); });
    reset();
}

// The rows hold shared pointers, so a task taken off the list stays alive at least until this runs
// and the view has let go of its row.
void TransferTaskListModel::reset()
{
    // The rows may only change between the begin and end calls, since the view drops its old
    // indexes around them.
    beginResetModel();
    m_rows = m_tasks.value();
    // Replacing the watch object deletes the previous one, and Qt drops the connections that had
    // it as context. Without this, a task that stays on the list would be connected once more on
    // every reset.
    m_rowWatch = std::make_unique<QObject>();
    for (const std::shared_ptr<FileManager> &row : m_rows) {
        FileManager *task = row.get();
        // The row is looked up when the change arrives. The raw pointer is only compared, never
        // dereferenced; a shared pointer captured here would sit in a connection on the task's own
        // field and keep the task alive.
        auto changed = [this, task] {
            for (int i = 0; i < m_rows.size(); ++i) {
                if (m_rows.at(i).get() == task) {
                    const QModelIndex index = this->index(i);
                    Q_EMIT dataChanged(index, index);
                    return;
                }
            }
        };
        for (ObservableBase *field : std::initializer_list<ObservableBase *>{
                 &task->status, &task->transferred, &task->total, &task->percent, &task->customName,
                 &task->useCustomName, &task->source})
            connect(field, &ObservableBase::changed, m_rowWatch.get(), changed);
    }
    endResetModel();
}

int TransferTaskListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TransferTaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const std::shared_ptr<FileManager> &task = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return task->title();
    // The row cuts a long failure text short with an ellipsis, so the tooltip gives it in full.
    if (role == Qt::ToolTipRole)
        return task->status.value() == FileManager::Failed ? task->errorText : task->title();
    return {};
}

std::shared_ptr<FileManager> TransferTaskListModel::taskAt(int row) const
{
    // QList::value() returns a null pointer for a row out of range, so callers test the result
    // instead of the row.
    return m_rows.value(row);
}

// ---- the delegate ----

QRect TransferRowDelegate::buttonRect(const QRect &row, int slot)
{
    // Slots from the right: 0 cancel, 1 the reveal button or busy indicator, or pause/resume.
    const int size = 24;
    // With row.right() at 391, slot 0 covers x 360 to 383 and slot 1 covers 332 to 355, four
    // pixels apart. The + 1 below is needed because QRect::right() is the last pixel inside the
    // rectangle.
    const int right = row.right() - 8 - slot * (size + 4);
    return QRect(right - size + 1, row.top() + 8, size, size);
}

QString TransferRowDelegate::progressText(qint64 done, qint64 total)
{
    // A total not yet known is -1.
    if (total < 0 || total >= 1024)
        return FileManager::progressText(done, total);
    // The total is 0 to 1023 here, so the clamp's bounds are in order. A count of 1030 for a total
    // of 1000 reads "1000 B/1000 B".
    return QString::number(std::clamp<qint64>(done, 0, total)) + QStringLiteral(" B/") + QString::number(total)
         + QStringLiteral(" B");
}

QSize TransferRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), RowHeight);
}

void TransferRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast needs the view to use TransferTaskListModel directly; with a proxy model in
    // between, it gives null and the row stays unpainted.
    const auto *model = qobject_cast<const TransferTaskListModel *>(index.model());
    const std::shared_ptr<FileManager> task = model ? model->taskAt(index.row()) : nullptr;
    if (!task)
        return;
    const AppTheme &theme = AppContext::theme();
    // editorEvent() repeats this inset; change both together.
    const QRect row = option.rect.adjusted(4, 2, -4, -2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor shade = theme.onSurface;
    shade.setAlphaF(0.05);
    painter->setPen(Qt::NoPen);
    painter->setBrush(shade);
    painter->drawRoundedRect(row, 8, 8);

    const int status = task->status.value();
    const QRect cancel = buttonRect(row, 0);
    const QRect middle = buttonRect(row, 1);
    const int textLeft = row.left() + 10;
    const int textRight = middle.left() - 8;

    // Title and kind.
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(option.font);
    const QString kind = QStringLiteral("类型: ")
                       + (task->transferType == FileManager::Download ? QStringLiteral("下载") : QStringLiteral("上传"));
    // Measured while the regular font is set, as the text is drawn in it; the switch to bold comes
    // afterwards.
    const int kindWidth = painter->fontMetrics().horizontalAdvance(kind);
    painter->setPen(theme.hint);
    painter->drawText(QRect(textRight - kindWidth, row.top() + 6, kindWidth, 20), Qt::AlignRight | Qt::AlignVCenter, kind);
    painter->setFont(bold);
    painter->setPen(status == FileManager::Done ? transferDoneGreen() : theme.onSurface);
    // The title gets what the kind leaves over, less a gap of 8 pixels, and is elided with the
    // metrics of the bold font.
    const QRect titleBox(textLeft, row.top() + 6, textRight - kindWidth - 8 - textLeft, 20);
    // A server's name: control and directional characters would move or hide text.
    const QString title = safeLine(task->title());
    painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(title, Qt::ElideRight, titleBox.width()));

    // Progress text (or why the task failed) and bar.
    painter->setFont(option.font);
    const QRect progressBox(textLeft, row.top() + 27, textRight - textLeft, 18);
    if (status == FileManager::Failed) {
        painter->setPen(transferAlertRed());
        painter->drawText(progressBox, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(QStringLiteral("失败: ") + task->errorText, Qt::ElideRight,
                                                            progressBox.width()));
    } else {
        painter->setPen(theme.hint);
        painter->drawText(progressBox, Qt::AlignLeft | Qt::AlignVCenter,
                          progressText(task->transferred.value(), task->total.value()));
    }
    // In a 66-pixel row the card is 62 high: the title takes offsets 6 to 25, the progress text 27
    // to 44, and the bar starts at 49. That is below the buttons, so it can run on to the cancel
    // button's right edge.
    const QRectF bar(textLeft, row.bottom() - 12, cancel.right() - textLeft, 4);
    QColor track = theme.onSurface;
    track.setAlphaF(0.12);
    painter->setPen(Qt::NoPen);
    painter->setBrush(track);
    painter->drawRoundedRect(bar, 2, 2);
    // A percentage of 40 fills 0.4 of the track; values above 100 stop at its end, and 0 or less
    // draws no fill.
    const double fraction = std::clamp(task->percent.value() / 100.0, 0.0, 1.0);
    if (fraction > 0) {
        painter->setBrush(status == FileManager::Done ? transferDoneGreen() : theme.primary);
        painter->drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * fraction, bar.height()), 2, 2);
    }

    // Buttons.
    if (task->transferType == FileManager::Upload) {
        paintTransferGlyph(*painter, middle, Button::PauseResume, status, theme.onSurface);
    } else if (status == FileManager::Done) {
        paintTransferGlyph(*painter, middle, Button::Reveal, status, theme.onSurface);
    } else if (status == FileManager::Failed) {
        // Failed: no spinner, a red mark instead.
        painter->setPen(QPen(transferAlertRed(), 2, Qt::SolidLine, Qt::RoundCap));
        const QPoint c = middle.center();
        painter->drawLine(c + QPoint(0, -7), c + QPoint(0, 3));
        painter->drawPoint(c + QPoint(0, 7));
    } else {
        painter->setPen(QPen(theme.primary, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise. The minus sign makes a
        // growing angle turn clockwise, and the span of 270 degrees leaves a quarter open.
        painter->drawArc(QRectF(middle).adjusted(5, 5, -5, -5), -m_spinAngle * 16, 270 * 16);
    }
    paintTransferGlyph(*painter, cancel, Button::Cancel, status, theme.hint);
    painter->restore();
}

bool TransferRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // False leaves the event unhandled, so the view goes on with it.
    if (mouse->button() != Qt::LeftButton)
        return false;
    const auto *tasks = qobject_cast<const TransferTaskListModel *>(model);
    const std::shared_ptr<FileManager> task = tasks ? tasks->taskAt(index.row()) : nullptr;
    if (!task)
        return false;
    const QRect row = option.rect.adjusted(4, 2, -4, -2);
    const QPoint at = mouse->position().toPoint();
    if (buttonRect(row, 0).contains(at)) {
        // A receiver may change the list and so reset the model, which is why index is not used
        // after the signal.
        Q_EMIT buttonPressed(index.row(), Button::Cancel);
        return true;
    }
    if (buttonRect(row, 1).contains(at)) {
        if (task->transferType == FileManager::Upload)
            Q_EMIT buttonPressed(index.row(), Button::PauseResume);
        else if (task->status.value() == FileManager::Done)
            Q_EMIT buttonPressed(index.row(), Button::Reveal);
        // Also reached for a download that is running or failed: the click is used up, but no
        // press is reported.
        return true;
    }
    return false;
}

} // namespace tavrix
