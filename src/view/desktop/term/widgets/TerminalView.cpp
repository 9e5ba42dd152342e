#include "view/desktop/term/widgets/TerminalView.h"

#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace tavrix {

namespace {
constexpr int QuietMs = 2;
constexpr int FrameMs = 16;
} // namespace

TerminalView::TerminalView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    setMouseTracking(false);
    setCursor(Qt::IBeamCursor);
    m_quietTimer.setSingleShot(true);
    m_capTimer.setSingleShot(true);
    m_quietTimer.setTimerType(Qt::PreciseTimer);
    m_capTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_quietTimer, &QTimer::timeout, this, &TerminalView::flushFrame);
    connect(&m_capTimer, &QTimer::timeout, this, &TerminalView::flushFrame);
    m_renderer.setTextStyle(m_textStyle);
    updateGeometryFromStyle();
}

TerminalView::~TerminalView() = default;

void TerminalView::setTerminal(TerminalModel *model, TerminalController *controller)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_model = model;
    m_controller = controller;
    m_scrollOffset = 0;
    if (model) {
        connect(model, &TerminalModel::updated, this, &TerminalView::onModelUpdated);
        connect(model, &TerminalModel::bufferReset, this, [this] { m_scrollOffset = 0; });
        model->takeDamage();
    }
    if (controller)
        connect(controller, &TerminalController::selectionChanged, this, qOverload<>(&QWidget::update));
    fitTerminal();
    update();
}

void TerminalView::setTheme(const TerminalTheme &theme)
{
    m_renderer.setTheme(theme);
    update();
}

void TerminalView::setTextStyle(const TerminalTextStyle &style)
{
    m_textStyle = style;
    m_renderer.setTextStyle(style);
    updateGeometryFromStyle();
    fitTerminal();
    update();
}

void TerminalView::setPadding(const QMargins &padding)
{
    m_padding = padding;
    updateGeometryFromStyle();
    fitTerminal();
    update();
}

void TerminalView::setBackgroundOpacity(qreal opacity)
{
    m_backgroundOpacity = std::clamp<qreal>(opacity, 0, 1);
    update();
}

void TerminalView::setAutoResize(bool on)
{
    m_autoResize = on;
    fitTerminal();
}

void TerminalView::updateGeometryFromStyle()
{
    m_renderer.setOrigin(QPointF(m_padding.left(), m_padding.top()));
}

QSize TerminalView::gridSizeFor(const QSize &pixels) const
{
    const qreal w = pixels.width() - m_padding.left() - m_padding.right();
    const qreal h = pixels.height() - m_padding.top() - m_padding.bottom();
    return QSize(std::max(1, int(w / m_renderer.cellWidth())), std::max(1, int(h / m_renderer.cellHeight())));
}

void TerminalView::fitTerminal()
{
    if (!m_model || !m_autoResize || !isVisible())
        return;
    const QSize grid = gridSizeFor(size());
    if (grid.width() == m_model->cols() && grid.height() == m_model->rows())
        return;
    m_model->resize(grid.width(), grid.height(), int(grid.width() * m_renderer.cellWidth()),
                    int(grid.height() * m_renderer.cellHeight()));
    m_scrollOffset = std::min(m_scrollOffset, m_model->historySize());
    Q_EMIT terminalResized(m_model->cols(), m_model->rows());
    update();
}

int TerminalView::firstVisibleLine() const
{
    return m_model ? std::max(0, m_model->lineCount() - m_model->rows() - m_scrollOffset) : 0;
}

QRect TerminalView::rowsRect(int firstRow, int lastRow, int fromCol, int toCol) const
{
    // One cell of margin on each side: italic and fallback glyphs reach over their cell.
    const int left = fromCol <= 0 ? 0 : m_renderer.columnX(fromCol - 1);
    const int right = m_model && toCol >= m_model->cols() ? width() : m_renderer.columnX(toCol + 1);
    return QRect(QPoint(left, m_renderer.rowY(firstRow)), QPoint(right, m_renderer.rowY(lastRow + 1)));
}

QPoint TerminalView::windowPosition(const QPoint &local) const
{
    return window() ? mapTo(window(), local) : local;
}

void TerminalView::onModelUpdated()
{
    if (!m_model)
        return;
    // Taken at once, so the scroll position always knows how far the text has moved.
    const TerminalDamage damage = m_model->takeDamage();
    // Every move is reported only while the program asks for every move.
    const bool everyMove = m_model->mouseTracking() == TerminalModel::MouseTracking::Move;
    if (hasMouseTracking() != everyMove)
        setMouseTracking(everyMove);
    if (damage.linesScrolled && m_scrollOffset > 0)
        m_scrollOffset += damage.linesScrolled; // stay on the lines being read
    m_scrollOffset = std::clamp(m_scrollOffset, 0, m_model->historySize());
    if (damage.all || damage.linesScrolled) {
        m_pendingAll = true;
    } else if (!m_pendingAll) {
        for (const QRect &row : damage.rows) {
            const int viewRow = row.y() + m_scrollOffset;
            if (viewRow < m_model->rows())
                m_pending += rowsRect(viewRow, viewRow, row.left(), row.right() + 1);
        }
    }
    scheduleFrame();
}

void TerminalView::scheduleFrame()
{
    m_quietTimer.start(QuietMs);
    if (!m_capTimer.isActive())
        m_capTimer.start(FrameMs);
}

void TerminalView::flushFrame()
{
    // Never more than one frame per frame time, however the timers fell.
    if (m_sinceFrame.isValid() && m_sinceFrame.elapsed() < FrameMs) {
        m_quietTimer.stop();
        m_capTimer.start(int(FrameMs - m_sinceFrame.elapsed()));
        return;
    }
    m_quietTimer.stop();
    m_capTimer.stop();
    m_sinceFrame.start();
    if (m_pendingAll)
        update();
    else if (!m_pending.isEmpty())
        update(m_pending);
    m_pendingAll = false;
    m_pending = QRegion();
}

void TerminalView::scrollPage(bool up)
{
    if (!m_model)
        return;
    const int page = std::max(1, m_model->rows() - 1);
    scrollBy(up ? page : -page);
}

void TerminalView::scrollToBottom()
{
    if (m_scrollOffset == 0)
        return;
    m_scrollOffset = 0;
    update();
}

void TerminalView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (m_backgroundOpacity > 0) {
        QColor back = m_renderer.theme().background;
        back.setAlphaF(back.alphaF() * m_backgroundOpacity);
        painter.fillRect(event->rect(), back);
    }
    if (!m_model)
        return;
    const int rows = m_model->rows();
    const int cols = m_model->cols();
    const int first = firstVisibleLine();
    const QRect area = event->rect();
    const qreal cellH = m_renderer.cellHeight();
    const int fromRow = std::clamp(int((area.top() - m_padding.top()) / cellH), 0, rows - 1);
    const int toRow = std::clamp(int((area.bottom() - m_padding.top()) / cellH), 0, rows - 1);
    const int fromCol = std::clamp(int((area.left() - m_padding.left()) / m_renderer.cellWidth()) - 1, 0, cols);
    const int toCol = std::clamp(int((area.right() - m_padding.left()) / m_renderer.cellWidth()) + 2, 0, cols);
    TerminalRange selection{{-1, 0}, {-1, 0}};
    if (m_controller) {
        if (const std::optional<TerminalRange> selected = m_controller->selection())
            selection = *selected;
    }
    const TerminalPosition cursor = m_model->cursorPosition();
    const bool showCursor = m_model->isCursorVisible();

    for (int row = fromRow; row <= toRow; ++row) {
        const int line = first + row;
        m_model->readLine(line, m_cells);
        TerminalRenderer::LineDecor decor;
        if (line >= selection.begin.line && line <= selection.end.line) {
            decor.selectionFrom = line == selection.begin.line ? selection.begin.col : 0;
            decor.selectionTo = line == selection.end.line ? selection.end.col : cols;
        }
        if (showCursor && line == cursor.line)
            decor.cursorCol = cursor.col;
        m_renderer.paintLine(painter, m_cells, row, fromCol, toCol, decor);
    }
    if (!m_preedit.isEmpty() && cursor.line - first >= 0 && cursor.line - first < rows)
        m_renderer.paintPreedit(painter, m_preedit, cursor.col, cursor.line - first);
}

void TerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTerminal();
}

void TerminalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitTerminal();
    if (m_autofocus)
        setFocus(Qt::OtherFocusReason);
}

bool TerminalView::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the shell
}

bool TerminalView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claim every key, so no application shortcut runs before the key stages.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        handleKey(static_cast<QKeyEvent *>(event));
        return true;
    default:
        return QWidget::event(event);
    }
}

void TerminalView::handleKey(QKeyEvent *event)
{
    event->accept();
    const QPointer<TerminalView> alive(this);
    if (m_keyHook && m_keyHook(event))
        return;
    if (!alive || event->type() != QEvent::KeyPress)
        return;
    for (const TerminalShortcut &shortcut : std::as_const(m_shortcuts)) {
        if (shortcut.keys.matches(*event)) {
            if (shortcut.action)
                shortcut.action();
            return;
        }
    }
    if (!m_model)
        return;
    if (const QString text = TerminalKeys::typedText(*event); !text.isEmpty()) {
        insertText(text);
        return;
    }
    // Shift+PageUp and Shift+PageDown page through the history of the main screen.
    if ((event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)
        && event->modifiers() == Qt::ShiftModifier && !m_model->isAltScreen()) {
        scrollPage(event->key() == Qt::Key_PageUp);
        return;
    }
    if (TerminalKeys::send(*event, *m_model))
        scrollToBottom();
    else
        event->ignore();
}

void TerminalView::insertText(const QString &text)
{
    if (text.isEmpty())
        return;
    const QPointer<TerminalView> alive(this);
    if (m_insert)
        m_insert(text, caretRect(), globalCaretRect());
    if (!alive || !m_model)
        return;
    m_model->textInput(text);
    scrollToBottom();
}

QRect TerminalView::caretRect() const
{
    if (!m_model)
        return m_renderer.cellRect(0, 0);
    const TerminalPosition cursor = m_model->cursorPosition();
    return m_renderer.cellRect(cursor.col, cursor.line - firstVisibleLine());
}

QRect TerminalView::globalCaretRect() const
{
    const QRect local = caretRect();
    return QRect(windowPosition(local.topLeft()), local.size());
}

TerminalPosition TerminalView::positionAt(const QPoint &point) const
{
    if (!m_model)
        return {};
    const int col = int(std::lround((point.x() - m_padding.left()) / m_renderer.cellWidth()));
    const int row = int(std::floor((point.y() - m_padding.top()) / m_renderer.cellHeight()));
    return TerminalPosition{firstVisibleLine() + std::clamp(row, 0, m_model->rows() - 1),
                            std::clamp(col, 0, m_model->cols())};
}

void TerminalView::inputMethodEvent(QInputMethodEvent *event)
{
    const QRect before = caretRect();
    m_preedit = event->preeditString();
    if (!event->commitString().isEmpty())
        insertText(event->commitString());
    update(before.united(caretRect()).adjusted(0, 0, width(), 0));
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return caretRect();
    case Qt::ImFont: return m_renderer.font();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: return 0;
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection: return QString();
    case Qt::ImHints: return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default: return QWidget::inputMethodQuery(query);
    }
}

} // namespace tavrix
