/*
 * Holds the selection as two anchors and works out its place anew on each query, so nothing here
 * has to follow scrolling or resizing. Setting a selection clamps and orders the range before
 * anchoring its ends, and the text methods go through selection(), so they see just what is left
 * of it.
 */
#include "platform/terminal/TerminalController.h"

#include "platform/terminal/TerminalModel.h"

#include <algorithm>

namespace tavrix {

TerminalController::TerminalController(TerminalModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    if (model)
        connect(model, &TerminalModel::bufferReset, this, &TerminalController::clearSelection);
}

namespace {

TerminalPosition clampedTo(const TerminalModel &model, TerminalPosition p)
{
    // Lines outside the buffer go to its nearest end. A column may equal cols(), as range ends are
    // exclusive: at 80 columns, column 95 becomes 80.
    if (p.line < 0)
        return {0, 0};
    if (p.line >= model.lineCount())
        return {model.lineCount() - 1, model.cols()};
    return {p.line, std::clamp(p.col, 0, model.cols())};
}

} // namespace

void TerminalController::setSelection(const TerminalRange &range)
{
    if (!m_model)
        return;
    const TerminalRange r = TerminalRange{clampedTo(*m_model, range.begin), clampedTo(*m_model, range.end)}.normalized();
    if (r.isEmpty()) {
        clearSelection();
        return;
    }
    m_begin = m_model->anchor(r.begin);
    m_end = m_model->anchor(r.end);
    Q_EMIT selectionChanged();
}

void TerminalController::clearSelection()
{
    // Both anchors are set and reset together, so testing one is enough; without a selection no
    // signal goes out.
    if (!m_begin)
        return;
    m_begin.reset();
    m_end.reset();
    Q_EMIT selectionChanged();
}

std::optional<TerminalRange> TerminalController::selection() const
{
    if (!m_model || !m_begin || !m_end)
        return std::nullopt;
    // The end decides whether anything of the selection is left.
    const std::optional<TerminalPosition> end = m_model->resolve(*m_end);
    if (!end)
        return std::nullopt;
    const std::optional<TerminalPosition> begin = m_model->resolveClamped(*m_begin);
    if (!begin)
        return std::nullopt;
    // The terminal may have become narrower since.
    const TerminalRange range{clampedTo(*m_model, *begin), clampedTo(*m_model, *end)};
    // Clamping can leave nothing: columns 90 to 95 of one line both become 80 in an 80-column
    // terminal.
    if (!(range.begin < range.end))
        return std::nullopt;
    return range;
}

QString TerminalController::selectedText() const
{
    const std::optional<TerminalRange> range = selection();
    return range && m_model ? m_model->text(*range) : QString();
}

QString TerminalController::copyText() const
{
    if (hasSelection())
        return selectedText();
    return m_model ? m_model->bufferText() : QString();
}

QString TerminalController::selectedTextOr(const QString &fallback) const
{
    return hasSelection() ? selectedText() : fallback;
}

void TerminalController::selectScreen()
{
    if (!m_model)
        return;
    const int lines = m_model->lineCount();
    setSelection(TerminalRange{{lines - m_model->rows(), 0}, {lines - 1, m_model->cols()}});
}

} // namespace tavrix
