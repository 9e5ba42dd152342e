/*
 * Builds the grid of key-binding cells and turns clicks and key presses in them into edits of the
 * stored bindings. Data runs in a circle: ShortcutWidget::refresh copies the list in TermLogic's
 * state into the cells, a cell changes a copy of its binding and emits it with its index, and the
 * widget passes both to TermLogic::updateShortcutModel. A cell does not change what it shows on
 * its own, so an edit becomes visible at the next refresh. Cell i stands for binding i, which is
 * why refresh adds and removes cells at the end of the list only.
 */
#include "ShortcutWidget.h"

#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/desktop/term/intent/KeyLabels.h"
#include "view/desktop/term/logic/TermLogic.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace tavrix {

namespace shortcut_editor {

namespace {

// Marks a modifier that belongs to the binding, and also draws the ring around a key box that has
// the focus.
const QColor OnColour(33, 150, 243);
const QColor OffColour(66, 66, 66);

// Read from the theme at each call, so a repaint after a theme change picks up the new colour. An
// alpha of 222 out of 255 is about 87 % opaque.
QColor textColour()
{
    return AppContext::theme().dark ? QColor(255, 255, 255, 222) : QColor(0, 0, 0, 222);
}

} // namespace

// ClickFocus keeps the box out of the Tab order, so tabbing through the window does not start a
// recording.
KeyBox::KeyBox(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Compares the text as shown, so a refresh that hands over the same key causes no repaint.
void KeyBox::setKey(const QString &targetKey)
{
    const QString text = targetKey.isEmpty() ? QStringLiteral("None") : KeyLabels::upper(targetKey);
    if (text == m_text)
        return;
    m_text = text;
    update();
}

bool KeyBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepting it keeps window shortcuts off the key, so it arrives here as a press.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepted before the label is looked up, so a key without a label is swallowed here too
        // and does not travel on to a parent widget.
        key->accept();
        // Holding a key down sends repeats; only the first press counts, so one press makes one
        // edit.
        if (key->isAutoRepeat())
            return true;
        // The modifiers held are not recorded: only the three buttons set them.
        if (const QString label = KeyLabels::labelOf(*key); !label.isEmpty())
            Q_EMIT keyRecorded(label);
        return true;
    }
    case QEvent::KeyRelease:
        event->accept();
        return true;
    // The ring depends on the focus, so both changes need a repaint. The event still goes on to
    // QWidget for its own focus handling.
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// The press must be accepted: ignored, it would climb the parents to
// ShortcutOverlay::mousePressEvent, which takes the focus for the panel and would end the
// recording at once.
void KeyBox::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void KeyBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppContext::theme().dark;
    // Inset by one pixel, because the 2-pixel ring is centred on this path and would otherwise be
    // cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    p.fillPath(path, dark ? QColor(255, 255, 255, 28) : QColor(0, 0, 0, 18));
    if (hasFocus()) {
        p.setPen(QPen(OnColour, 2));
        p.drawPath(path);
    }
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(m_text == QLatin1String("None") ? textColour().darker(dark ? 160 : 60) : textColour());
    p.drawText(box, Qt::AlignCenter, m_text);
}

// The index stays the same for the cell's life and goes out with each edit, telling the receiver
// which binding to replace.
ShortcutCell::ShortcutCell(qsizetype index, QWidget *parent)
    : QWidget(parent)
    , m_index(index)
{
    m_ctrl = modifierButton(QStringLiteral("Ctrl"));
    m_shift = modifierButton(QStringLiteral("Shift"));
    m_alt = modifierButton(QStringLiteral("Alt"));
    m_key = new KeyBox(this);

    auto *description = new QLabel(this);
    QFont f = description->font();
    f.setPointSizeF(14);
    description->setFont(f);
    m_description = description;

    auto *keys = new QHBoxLayout;
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(6);
    keys->addWidget(m_ctrl);
    keys->addWidget(m_shift);
    keys->addWidget(m_alt);
    keys->addWidget(m_key, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 6);
    column->setSpacing(6);
    column->addLayout(keys);
    column->addWidget(description);
    // Takes up spare height, so the keys and the description stay at the top of a tall cell.
    column->addStretch(1);

    // Applies one change to a copy and emits that, leaving m_binding as it was until setBinding.
    // With Ctrl off, a click emits a binding with Ctrl on and the other fields unchanged. The
    // connections capture this lambda by value, as the local one ends with the constructor.
    const auto edit = [this](auto change) {
        ShortcutModel b = m_binding;
        change(b);
        Q_EMIT edited(m_index, b);
    };
    connect(m_ctrl, &QPushButton::clicked, this, [edit] { edit([](ShortcutModel &b) { b.isCtrlEnabled = !b.isCtrlEnabled; }); });
    connect(m_shift, &QPushButton::clicked, this, [edit] { edit([](ShortcutModel &b) { b.isShiftEnabled = !b.isShiftEnabled; }); });
    connect(m_alt, &QPushButton::clicked, this, [edit] { edit([](ShortcutModel &b) { b.isAltEnabled = !b.isAltEnabled; }); });
    connect(m_key, &KeyBox::keyRecorded, this, [edit](const QString &label) {
        edit([&label](ShortcutModel &b) { b.targetKey = label; });
    });
}

QPushButton *ShortcutCell::modifierButton(const QString &text)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(text);
    button->setFixedSize(36, 36);
    // The panel keeps the focus when a modifier is clicked.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // Not checkable, because on or off comes from the binding through setBinding; a button
    // toggling itself could disagree with the stored binding.
    button->setCheckable(false);
    return button;
}

// The one place where m_binding changes. The next edit starts from this copy, so the cell must be
// given the current binding after each change to the list.
void ShortcutCell::setBinding(const ShortcutModel &binding)
{
    m_binding = binding;
    const auto paint = [](QPushButton *button, bool on) {
        button->setProperty("on", on);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold;"
                                             " font-size: 10px; border: none; border-radius: 6px; padding: 0; }")
                                  .arg((on ? OnColour : OffColour).name()));
    };
    paint(m_ctrl, binding.isCtrlEnabled);
    paint(m_shift, binding.isShiftEnabled);
    paint(m_alt, binding.isAltEnabled);
    m_key->setKey(binding.targetKey);
    // The overlay lives as long as the program, so the colour follows a theme change.
    QPalette pal = m_description->palette();
    pal.setColor(QPalette::WindowText, textColour());
    m_description->setPalette(pal);
    m_description->setText(binding.description);
}

} // namespace shortcut_editor

using shortcut_editor::ShortcutCell;

// The grid is made without a parent; setWidget() hands it to the scroll area, which then owns it.
// The closing refresh() needs the grid and the logic in place.
ShortcutWidget::ShortcutWidget(QWidget *parent)
    : QScrollArea(parent)
    , m_logic(ServiceContainer::instance().ensure<TermLogic>())
    , m_grid(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    // The panel around the editor holds the focus; only the key boxes take it from there.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // layoutCells sizes the grid itself; a resizable widget would be fitted to the viewport by the
    // scroll area instead.
    setWidgetResizable(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"
                                 "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                                 "QScrollBar::handle:vertical { background: rgba(128,128,128,120); border-radius: 3px;"
                                 " min-height: 24px; }"
                                 "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                 "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    setWidget(m_grid);
    // The panel's own ground shows through; setWidget() turns the filling on.
    viewport()->setAutoFillBackground(false);
    m_grid->setAutoFillBackground(false);
    refresh();
}

// First matches the number of cells to the bindings, then fills each cell, then ends any recording
// and lays out the grid.
void ShortcutWidget::refresh()
{
    const QList<ShortcutModel> &bindings = m_logic->state->shortcutModels.value();
    while (m_cells.size() > bindings.size()) {
        // Taken from the end, so the remaining indexes still fit: going from 12 bindings to 10
        // removes cells 11 and 10. Deletion is deferred because this may run inside a signal of
        // that very cell, and hiding covers the time until then.
        ShortcutCell *cell = m_cells.takeLast();
        cell->hide();
        cell->deleteLater();
    }
    while (m_cells.size() < bindings.size()) {
        auto *cell = new ShortcutCell(m_cells.size(), m_grid);
        connect(cell, &ShortcutCell::edited, this, [logic = m_logic](qsizetype index, const ShortcutModel &binding) {
            // A copy: the edit may replace the logic's list while this runs.
            const std::shared_ptr<TermLogic> keep = logic;
            keep->updateShortcutModel(index, binding);
        });
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        cell->show();
        m_cells.append(cell);
    }
    for (qsizetype i = 0; i < m_cells.size(); ++i)
        m_cells[i]->setBinding(bindings[i]);

    // Every drawing hands out new focus to the key boxes: a recorded key ends recording.
    if (QWidget *focused = window()->focusWidget(); qobject_cast<shortcut_editor::KeyBox *>(focused)
                                                    && m_grid->isAncestorOf(focused)) {
        // Climbs to the nearest ancestor that takes focus. Inside the overlay this is the panel
        // itself, so Escape then reaches its keyPressEvent and closes it.
        QWidget *home = parentWidget();
        while (home && home->focusPolicy() == Qt::NoFocus)
            home = home->parentWidget();
        if (home)
            home->setFocus(Qt::OtherFocusReason);
        else
            focused->clearFocus();
    }
    layoutCells();
}

// Also runs when the vertical scroll bar appears or goes, since that changes the viewport's width,
// so the cells are fitted to the new width.
void ShortcutWidget::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    layoutCells();
}

// Seven cells in a viewport 800 wide are 400 by 100 each, and (7 + 1) / 2 gives 4 rows, so the
// grid is 400 high. Cell 5 lies in column 1 of row 2, at 400, 200. An odd width leaves one pixel
// free at the right.
void ShortcutWidget::layoutCells()
{
    const int width = viewport()->width();
    const int cellWidth = width / 2;
    const int cellHeight = cellWidth / 4;
    const int rows = int((m_cells.size() + 1) / 2);
    m_grid->resize(width, rows * cellHeight);
    for (qsizetype i = 0; i < m_cells.size(); ++i)
        m_cells[i]->setGeometry(int(i % 2) * cellWidth, int(i / 2) * cellHeight, cellWidth, cellHeight);
}

} // namespace tavrix
