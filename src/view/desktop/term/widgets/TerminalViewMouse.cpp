#include "view/desktop/term/widgets/TerminalView.h"

#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

// The pointer over a terminal: clicks, drags and the wheel go to the remote program
// while it tracks the mouse, and select or scroll here otherwise; Shift always selects.

namespace tavrix {

namespace {

constexpr int WheelLinesPerNotch = 3;

int buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
    }
}

TerminalModifiers mouseModifiers(Qt::KeyboardModifiers m)
{
    TerminalModifiers mods;
    if (m & Qt::AltModifier)
        mods |= TerminalModifier::Alt;
    if (m & Qt::ControlModifier)
        mods |= TerminalModifier::Ctrl;
    return mods; // Shift belongs to the local selection
}

// What a word is to a double click: letters and digits, and what paths and addresses
// are made of.
bool isWordCharacter(char32_t c)
{
    if (QChar::isLetterOrNumber(c))
        return true;
    static const char16_t extra[] = u"/.-_~:@?=&%+#";
    for (const char16_t e : extra) {
        if (e && c == e)
            return true;
    }
    return false;
}

} // namespace

bool TerminalView::reportsMouse(Qt::KeyboardModifiers modifiers) const
{
    return m_model && m_model->mouseTracking() != TerminalModel::MouseTracking::None && m_scrollOffset == 0
        && !modifiers.testFlag(Qt::ShiftModifier);
}

QPoint TerminalView::cellAt(const QPointF &point) const
{
    if (!m_model)
        return {};
    const int col = int(std::floor((point.x() - m_padding.left()) / m_renderer.cellWidth()));
    const int row = int(std::floor((point.y() - m_padding.top()) / m_renderer.cellHeight()));
    return QPoint(std::clamp(col, 0, m_model->cols() - 1), std::clamp(row, 0, m_model->rows() - 1));
}

void TerminalView::reportPointer(const QMouseEvent *event)
{
    const QPoint cell = cellAt(event->position());
    m_model->mouseMove(cell.y(), cell.x(), mouseModifiers(event->modifiers()));
}

void TerminalView::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const int button = buttonNumber(event->button());
    event->accept();
    if (button && reportsMouse(event->modifiers())) {
        reportPointer(event);
        m_model->mouseButton(button, true, mouseModifiers(event->modifiers()));
        m_reportedButtons |= event->button();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_pressPoint = point;
        m_pressAnchor.reset();
        // A third click soon after a double click on the same spot takes the line.
        if (m_sinceDoubleClick.isValid() && m_sinceDoubleClick.elapsed() < QApplication::doubleClickInterval()
            && (point - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
            m_sinceDoubleClick.invalidate();
            selectLineAt(point);
            return;
        }
        if (m_model)
            m_pressAnchor = m_model->anchor(positionAt(point));
        if (m_controller)
            m_controller->clearSelection();
    } else if (event->button() == Qt::RightButton) {
        if (m_secondaryTapDown)
            m_secondaryTapDown(windowPosition(point));
    }
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A program that tracks the mouse gets the second press as a press.
    if (buttonNumber(event->button()) && reportsMouse(event->modifiers())) {
        mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    event->accept();
    m_pressAnchor.reset();
    m_dragging = false;
    m_doubleClickPoint = event->position().toPoint();
    m_sinceDoubleClick.start();
    selectWordAt(m_doubleClickPoint);
}

void TerminalView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_model && (m_reportedButtons || (event->buttons() == Qt::NoButton && reportsMouse(event->modifiers())))) {
        // libvterm sends a move only where the mode asks for it and only to a new cell.
        reportPointer(event);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton) || !m_model || !m_pressAnchor)
        return;
    const QPoint point = event->position().toPoint();
    if (!m_dragging && (point - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    const std::optional<TerminalPosition> from = m_model->resolveClamped(*m_pressAnchor);
    if (m_controller && from)
        m_controller->setSelection(TerminalRange{*from, positionAt(point)});
}

void TerminalView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_reportedButtons & event->button()) {
        // The release goes where the press went, whatever Shift says now.
        m_reportedButtons &= ~event->button();
        if (m_model) {
            reportPointer(event);
            m_model->mouseButton(buttonNumber(event->button()), false, mouseModifiers(event->modifiers()));
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const bool dragged = m_dragging;
    m_dragging = false;
    m_pressAnchor.reset();
    if (dragged) {
        reportSelection();
    } else if (m_primaryTapUp) {
        m_primaryTapUp(windowPosition(event->position().toPoint()));
    }
}

void TerminalView::reportSelection()
{
    if (m_controller && m_controller->hasSelection() && m_selectedText)
        m_selectedText(m_controller->selectedText());
}

void TerminalView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    if (!m_model)
        return;
    const bool toProgram = reportsMouse(event->modifiers());
    const bool toKeys = !toProgram && m_model->isAltScreen() && !event->modifiers().testFlag(Qt::ShiftModifier);
    if (toProgram || toKeys) {
        // One report per notch, as xterm sends; a fine-grained wheel adds up to notches.
        m_wheelRemainder += event->angleDelta().y();
        const int notches = m_wheelRemainder / 120;
        m_wheelRemainder -= notches * 120;
        const TerminalModifiers mods = mouseModifiers(event->modifiers());
        if (toProgram) {
            const QPoint cell = cellAt(event->position());
            m_model->mouseMove(cell.y(), cell.x(), mods);
            for (int i = 0; i < std::abs(notches); ++i)
                m_model->mouseButton(notches > 0 ? 4 : 5, true, mods);
        } else {
            // A full-screen program that does not track the mouse scrolls by its cursor
            // keys, as xterm's alternate scroll has it.
            for (int i = 0; i < std::abs(notches) * WheelLinesPerNotch; ++i)
                m_model->keyInput(notches > 0 ? TerminalKey::Up : TerminalKey::Down);
        }
        return;
    }
    int lines = 0;
    if (!event->pixelDelta().isNull()) {
        lines = int(event->pixelDelta().y() / m_renderer.cellHeight());
    } else {
        m_wheelRemainder += event->angleDelta().y();
        lines = m_wheelRemainder * WheelLinesPerNotch / 120;
        m_wheelRemainder -= lines * 120 / WheelLinesPerNotch;
    }
    scrollBy(lines);
}

void TerminalView::scrollBy(int lines)
{
    if (!m_model)
        return;
    const int offset = std::clamp(m_scrollOffset + lines, 0, m_model->historySize());
    if (offset != m_scrollOffset) {
        m_scrollOffset = offset;
        update();
    }
}

void TerminalView::selectWordAt(const QPoint &point)
{
    if (!m_model || !m_controller)
        return;
    const QPoint cell = cellAt(point);
    const int cols = m_model->cols();
    TerminalPosition at{firstVisibleLine() + cell.y(), cell.x()};
    // The cell of a character; its right half, for a wide one, counts as the character.
    const auto cellOf = [&](TerminalPosition p) {
        TerminalCell c = m_model->cell(p.line, p.col);
        if (c.width == 0 && p.col > 0)
            c = m_model->cell(p.line, p.col - 1);
        return c;
    };
    const auto isWord = [&](TerminalPosition p) {
        const TerminalCell c = cellOf(p);
        return c.hasCharacter() && isWordCharacter(c.chars[0]);
    };
    if (!isWord(at)) {
        // Anything else is taken on its own.
        const TerminalCell c = cellOf(at);
        if (!c.hasCharacter() || c.chars[0] == U' ')
            return;
        if (m_model->cell(at.line, at.col).width == 0)
            --at.col;
        m_controller->setSelection({at, {at.line, at.col + std::max(1, int(c.width))}});
        reportSelection();
        return;
    }
    // Out to both ends of the word, over the rows the terminal wrapped it across.
    TerminalPosition begin = at;
    while (true) {
        TerminalPosition before = begin;
        if (before.col > 0)
            --before.col;
        else if (before.line > 0 && m_model->lineWraps(before.line - 1))
            before = {before.line - 1, cols - 1};
        else
            break;
        if (!isWord(before))
            break;
        begin = before;
    }
    TerminalPosition end = at;
    while (true) {
        TerminalPosition after = end;
        if (after.col + 1 < cols)
            ++after.col;
        else if (m_model->lineWraps(after.line))
            after = {after.line + 1, 0};
        else
            break;
        if (!isWord(after))
            break;
        end = after;
    }
    if (m_model->cell(begin.line, begin.col).width == 0)
        --begin.col;
    m_controller->setSelection({begin, {end.line, end.col + 1}});
    reportSelection();
}

void TerminalView::selectLineAt(const QPoint &point)
{
    if (!m_model || !m_controller)
        return;
    int first = firstVisibleLine() + cellAt(point).y();
    int last = first;
    while (first > 0 && m_model->lineWraps(first - 1))
        --first;
    while (last + 1 < m_model->lineCount() && m_model->lineWraps(last))
        ++last;
    m_controller->setSelection({{first, 0}, {last, m_model->cols()}});
    reportSelection();
}

} // namespace tavrix
