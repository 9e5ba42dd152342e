/*
 * Lays the notes out as a wrapping grid of cards and turns mouse input on them into signals. The
 * model puts one extra row ahead of a snapshot of the observed list, the delegate paints a row,
 * and the view owns the geometry. Painting and hit testing both take their rectangles from the
 * view's cardRect and moreButtonRect, so what is drawn and what reacts stay in step. Those
 * rectangles rest on the cell size, which is worked out again at every resize. The card under the
 * pointer is remembered by key, which the delegate compares as it paints.
 */
#include "NotesGrid.h"

#include "components/NoteEditorIcons.h"
#include "core/reactive/Observable.h"
#include "view/common/AppContext.h"
#include "view/desktop/hosts/HostsIcons.h"

#include <QMouseEvent>

#include <algorithm>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace tavrix {

namespace {

constexpr int CardPadding = 14;
constexpr int CardRadius = 12;
constexpr int MoreButtonSize = 24;

} // namespace

// Holds the list by reference, so the list must outlive the model, and a snapshot of its content,
// from which rows are counted and read.
NotesGridModel::NotesGridModel(const ObservableList<std::shared_ptr<NoteModel>> &notes, QObject *parent)
    : QAbstractListModel(parent)
    , m_notes(notes)
    , m_shown(notes.value())
{
    connect(&m_notes, &ObservableBase::changed, this, [this] {
        // The snapshot changes only between the two reset calls: views have to drop their indexes
        // before rowCount and noteAt answer for the new list.
        beginResetModel();
        m_shown = m_notes.value();
        endResetModel();
    });
}

int NotesGridModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no rows under a valid parent. Three notes give four rows, and an empty list
    // still gives one.
    return parent.isValid() ? 0 : int(m_shown.size()) + 1;
}

std::shared_ptr<NoteModel> NotesGridModel::noteAt(int row) const
{
    // With three notes, row 1 reads index 0 and row 3 index 2; rows 0 and 4 give null.
    return row >= 1 && row <= m_shown.size() ? m_shown.at(row - 1) : nullptr;
}

QString NotesGridModel::timeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString NotesGridModel::cardText(const QString &plainText)
{
    // The card shows one line: the start of a note of megabytes is all it can use, and
    // shaping the rest to elide it held the window for a second at each paint.
    qsizetype start = 0;
    // Leading white space is skipped before the cut, so a note that opens with 2000 blank lines
    // still shows its first words. A note of white space alone ends as an empty string.
    while (start < plainText.size() && plainText.at(start).isSpace())
        ++start;
    QString text = QStringView(plainText).mid(start, CardTextLength).toString().trimmed();
    // The pair goes first: replaced singly, its two characters would leave two spaces.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QVariant NotesGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const auto note = noteAt(index.row());
    // The new-note card answers to the key role alone, and paint recognises it by that key.
    if (!note)
        return role == KeyRole ? QVariant(NotesGridView::AddKey) : QVariant();
    switch (role) {
    case KeyRole: return note->id;
    case TitleRole:
    case Qt::DisplayRole: return note->title;
    case TextRole: return cardText(note->plainText);
    case TimeRole: return timeText(note->updatedAt);
    default: return {};
    }
}

NoteCardDelegate::NoteCardDelegate(NotesGridView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

QSize NoteCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_view->gridSize();
}

void NoteCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppTheme &theme = AppContext::theme();
    const QString key = index.data(NotesGridModel::KeyRole).toString();
    // Asks the view instead of using option.rect, so the card is painted exactly where clicks and
    // hovering look for it.
    const QRect card = m_view->cardRect(index.row());
    // Cards stand a shade off the page; the one under the pointer a shade further.
    const bool hovered = !key.isEmpty() && key == m_view->hoveredKey();
    // The shade moves away from the page in both themes: lighter in a dark one, darker in a light
    // one. The factors are percentages, 100 being no change.
    const QColor fill = theme.dark ? theme.surface.lighter(hovered ? 150 : 125)
                                   : theme.background.darker(hovered ? 110 : 104);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), CardRadius, CardRadius);
    painter->fillPath(shape, fill);

    if (key == NotesGridView::AddKey) {
        // Half the card's height, up to 64: a 240 x 120 card gets a plus of 60, a 320 x 160 card
        // one of 64.
        const int side = std::min(card.height() / 2, 64);
        const QIcon plus = hosts_icons::icon(hosts_icons::Glyph::Plus, theme.hint, side);
        plus.paint(painter, QRect(card.center() - QPoint(side / 2, side / 2), QSize(side, side)));
        // This early return needs its own restore to balance the save above.
        painter->restore();
        return;
    }

    const QRect inner = card.adjusted(CardPadding, CardPadding, -CardPadding, -CardPadding);
    QFont titleFont = option.font;
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    painter->setFont(titleFont);
    painter->setPen(theme.onSurface);
    const QRect titleRect(inner.left(), inner.top(), inner.width(), titleMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(NotesGridModel::TitleRole).toString(), Qt::ElideRight,
                                              titleRect.width()));

    QFont textFont = option.font;
    textFont.setPixelSize(14);
    const QFontMetrics textMetrics(textFont);
    painter->setFont(textFont);
    painter->setPen(theme.hint);
    const QRect textRect(inner.left(), titleRect.bottom() + 8, inner.width(), textMetrics.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      textMetrics.elidedText(index.data(NotesGridModel::TextRole).toString(), Qt::ElideRight,
                                             textRect.width()));

    const QRect more = m_view->moreButtonRect(index.row());
    // The icon is drawn 18 px wide inside the 24 px button; the full 24 px take the click.
    note_editor_icons::moreDots(theme.hint).paint(painter, more.adjusted(3, 3, -3, -3));
    QFont timeFont = option.font;
    timeFont.setPixelSize(12);
    painter->setFont(timeFont);
    // Stops 4 px short of the button. For a card 240 wide at x 4, the time has x 18 to 207 and the
    // button starts at 212.
    const QRect timeRect(inner.left(), more.top(), more.left() - 4 - inner.left(), more.height());
    painter->drawText(timeRect, Qt::AlignRight | Qt::AlignVCenter, index.data(NotesGridModel::TimeRole).toString());
    painter->restore();
}

NotesGridView::NotesGridView(QWidget *parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("notesGrid"));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Mouse events of a scroll area arrive through its viewport; without tracking there, moves
    // come only while a button is held and cards would not light up.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView#notesGrid { background: transparent; }"));
    // The view does not take ownership of a delegate; being the parent is what frees it.
    setItemDelegate(new NoteCardDelegate(this));
    updateCellSize();
}

NotesGridModel *NotesGridView::notesModel() const
{
    return qobject_cast<NotesGridModel *>(model());
}

void NotesGridView::updateCellSize()
{
    // The lower bound, 64 px, keeps the card size positive while the viewport is still tiny: the
    // cell is then 14 wide and the card 6 x 3.
    const int width = std::max(viewport()->width(), Columns * 2 * Gap);
    // Even, so that a card is exactly twice as wide as high.
    // A few pixels short of the full width: the list wraps a cell that would touch the
    // edge, which would leave three columns.
    const int cellWidth = ((width - 4) / Columns) & ~1;
    // Even minus 8 stays even, so the halving below loses nothing. A viewport of 1000 gives 249,
    // rounded to 248: cards of 240 x 120 in cells of 248 x 128, four of them taking 992.
    const int cardWidth = cellWidth - Gap;
    const QSize cell(cellWidth, cardWidth / 2 + Gap);
    // Setting the grid size lays the list out again, which can bring another resize; an unchanged
    // cell ends that here. gridSize is compared too, because m_cell has a value before the list
    // has been given any.
    if (cell == m_cell && gridSize() == cell)
        return;
    m_cell = cell;
    setGridSize(cell);
    verticalScrollBar()->setSingleStep(cell.height() / 4);
}

void NotesGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    updateCellSize();
}

QRect NotesGridView::cardRect(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    const QRect cell = visualRect(model()->index(row, 0));
    // Half the gap on each side of the card makes one full gap between neighbours.
    return QRect(cell.topLeft() + QPoint(Gap / 2, Gap / 2), cardSize());
}

QRect NotesGridView::moreButtonRect(int row) const
{
    const QRect card = cardRect(row);
    // An empty rectangle contains no point, so callers need no check of their own for the new-note
    // card or a row out of range.
    if (card.isEmpty() || row == 0)
        return {};
    return QRect(card.right() - CardPadding / 2 - MoreButtonSize, card.bottom() - CardPadding / 2 - MoreButtonSize,
                 MoreButtonSize, MoreButtonSize);
}

void NotesGridView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !notesModel())
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // indexAt answers for the whole cell; the margin around the card belongs to the cell but does
    // not count as a click.
    if (!index.isValid() || !cardRect(index.row()).contains(pos))
        return;
    if (index.row() == 0) {
        Q_EMIT addCardClicked();
        return;
    }
    const auto note = notesModel()->noteAt(index.row());
    if (!note)
        return;
    // The button lies inside the card, so it is tested first and one click sends only one of the
    // two signals.
    if (moreButtonRect(index.row()).contains(pos))
        Q_EMIT moreClicked(note);
    else
        Q_EMIT noteClicked(note);
}

void NotesGridView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const bool onCard = index.isValid() && cardRect(index.row()).contains(pos);
    setHoveredKey(onCard ? index.data(NotesGridModel::KeyRole).toString() : QString());
}

void NotesGridView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    // No move event follows once the pointer is outside, so the highlight has to be cleared here.
    setHoveredKey(QString());
}

void NotesGridView::setHoveredKey(const QString &key)
{
    // Moves within one card stop here. A real change repaints the whole viewport, since both the
    // card left and the card entered change shade.
    if (key == m_hoveredKey)
        return;
    m_hoveredKey = key;
    viewport()->update();
}

} // namespace tavrix
