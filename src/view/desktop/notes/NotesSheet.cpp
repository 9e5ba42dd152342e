/*
 * Shows a list of entries in a box at the bottom of the main window and runs the action of the one
 * clicked. Every way out, be it an entry, Escape or a tap outside, goes through closeSheet, which
 * hides the sheet and leaves its deletion to the event loop. boxRect alone decides where the box
 * is, for both layout and painting.
 */
#include "NotesSheet.h"

#include "view/common/AppContext.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrix {

namespace {

constexpr int SheetMaxWidth = 640;
constexpr int SheetEntryHeight = 52;

} // namespace

NotesSheet::NotesSheet(QWidget *window, const QList<Entry> &entries)
    : WindowLayer(window)
    , m_box(new QWidget(this))
{
    setObjectName(QStringLiteral("notesSheet"));
    setFocusPolicy(Qt::StrongFocus);
    const AppTheme &theme = AppContext::theme();
    m_box->setObjectName(QStringLiteral("notesSheetBox"));
    auto *column = new QVBoxLayout(m_box);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);
    for (const Entry &entry : entries) {
        auto *button = new QPushButton(entry.text, m_box);
        button->setObjectName(entry.objectName);
        button->setFlat(true);
        button->setProperty("flat", true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(SheetEntryHeight);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 24px; font-size: 15px;"
                                             " color: %1; border: none; background: transparent; }"
                                             "QPushButton:hover { background: %2; }")
                                  .arg(theme.onSurface.name(), theme.dark ? theme.surface.lighter(130).name()
                                                                          : theme.surface.darker(108).name()));
        column->addWidget(button);
        // Copied because the caller's list of entries may be gone by the time of the click.
        const auto action = entry.action;
        connect(button, &QPushButton::clicked, this, [this, action] {
            // Closing first takes the sheet away before the action opens a dialog. The sheet
            // object still exists while the action runs, as its deletion is only scheduled.
            closeSheet();
            if (action)
                action();
        });
    }
    connect(this, &WindowLayer::outsideTapped, this, &NotesSheet::closeSheet);
    // Places the box once before any resize event; the handler ignores its argument, so null will
    // do.
    resizeEvent(nullptr);
}

// The sheet deletes itself after closing, so the returned pointer must not be used past closed().
NotesSheet *NotesSheet::open(const QList<Entry> &entries)
{
    QWidget *window = AppContext::mainWindow();
    auto *sheet = new NotesSheet(window, entries);
    sheet->show();
    sheet->raise();
    // Without the focus, Escape would not reach keyPressEvent.
    sheet->setFocus();
    return sheet;
}

void NotesSheet::closeSheet()
{
    // A second call can arrive before the deferred deletion; the flag makes closed() go out once.
    if (m_closing)
        return;
    m_closing = true;
    hide();
    Q_EMIT closed();
    deleteLater();
}

QRect NotesSheet::boxRect() const
{
    const int width = std::min(this->width(), SheetMaxWidth);
    const int height = m_box->sizeHint().height();
    // Three entries need 12 + 3 * 52 + 12 = 180 px, so a 1000 x 700 window gets the box at x 180,
    // y 520, 640 wide.
    return QRect((this->width() - width) / 2, this->height() - height, width, height);
}

void NotesSheet::resizeEvent(QResizeEvent *)
{
    m_box->setGeometry(boxRect());
}

void NotesSheet::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppContext::theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 80));
    const QRectF box = boxRect();
    QPainterPath shape;
    // The shape reaches 20 px below the window, more than the 16 px radius, so only the top
    // corners look rounded.
    shape.addRoundedRect(box.adjusted(0, 0, 0, 20), 16, 16);
    painter.fillPath(shape, theme.surface);
}

void NotesSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeSheet();
        return;
    }
    WindowLayer::keyPressEvent(event);
}

} // namespace tavrix
