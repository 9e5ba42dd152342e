/*
 * Keeps fold levels in step with the text by carrying a small state from line to line: each line's
 * level follows from the state it starts in, and yields the state the next one starts in. Edits
 * shift the remembered states with their lines and widen a dirty range, which a zero timer then
 * works off in one pass. A full update marks every line dirty and runs the same pass at once.
 */
#include "MarkdownFolding.h"

#include "view/desktop/term/editor/QsciHeaders.h"

#include <QTimer>

#include <algorithm>

namespace tavrix {

MarkdownFolding::MarkdownFolding(QsciScintilla *editor)
    : QObject(editor)
    , m_editor(editor)
{
    m_starts.resize(std::size_t(std::max(editor->lines(), 1)) + 1);
    connect(editor, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int, int linesAdded, int, int, int, int, int) {
                onModified(position, type, linesAdded);
            });
}

void MarkdownFolding::updateAll()
{
    m_starts.assign(std::size_t(std::max(m_editor->lines(), 1)) + 1, LineState{});
    m_dirtyFrom = 0;
    m_dirtyTo = m_editor->lines() - 1;
    updatePending();
}

void MarkdownFolding::onModified(int position, int modificationType, int linesAdded)
{
    // Setting a fold level is itself reported as a modification; without this filter the update
    // would keep marking its own lines dirty.
    if (!(modificationType & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT)))
        return;
    const int line = int(m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
    // The remembered states follow the lines: those of added lines are unknown yet, those
    // of removed lines go.
    const auto at = m_starts.begin() + std::min<std::ptrdiff_t>(line + 1, std::ptrdiff_t(m_starts.size()));
    if (linesAdded > 0) {
        m_starts.insert(at, std::size_t(linesAdded), LineState{});
    } else if (linesAdded < 0) {
        const auto end = at + std::min<std::ptrdiff_t>(-linesAdded, m_starts.end() - at);
        m_starts.erase(at, end);
    }
    m_starts.resize(std::size_t(std::max(m_editor->lines(), 1)) + 1);
    if (m_dirtyTo > line)
        m_dirtyTo = std::max(line, m_dirtyTo + linesAdded);
    m_dirtyFrom = m_dirtyFrom < 0 ? line : std::min(m_dirtyFrom, line);
    m_dirtyTo = std::max(m_dirtyTo, line + std::max(linesAdded, 0));
    // Set once the editor has finished the change; a burst of changes in one turn is one update.
    if (!m_updatePending) {
        m_updatePending = true;
        QTimer::singleShot(0, this, &MarkdownFolding::updatePending);
    }
}

void MarkdownFolding::updatePending()
{
    m_updatePending = false;
    if (m_dirtyFrom < 0)
        return;
    const int lines = m_editor->lines();
    m_starts.resize(std::size_t(std::max(lines, 1)) + 1);
    // Nothing above the first dirty line has changed, so its remembered state is a valid start.
    LineState state = m_starts[std::size_t(std::min(m_dirtyFrom, lines))];
    for (int line = std::min(m_dirtyFrom, lines); line < lines; ++line) {
        int level = 0;
        const LineState next = levelOf(line, state, &level);
        if (int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line)) != level)
            m_editor->SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, line, long(level));
        // Compared before the entry is overwritten. Past the dirty lines, an unchanged state means
        // all later levels still hold: rewording a heading stops at its own line, while opening a
        // fence runs on until the states agree again.
        const bool settled = line >= m_dirtyTo && m_starts[std::size_t(line) + 1] == next;
        m_starts[std::size_t(line) + 1] = next;
        state = next;
        if (settled)
            break;
    }
    m_dirtyFrom = m_dirtyTo = -1;
}

MarkdownFolding::LineState MarkdownFolding::levelOf(int line, const LineState &start, int *level) const
{
    const int base = int(QsciScintillaBase::SC_FOLDLEVELBASE);
    const int headerFlag = int(QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    // Only the marks at the line's start count, and they are all ASCII: the line is read
    // where the editor keeps it, as bytes, rather than copied out as text. Opening a long
    // note computes every line.
    const long from = m_editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long to = m_editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    const long size = std::max(0L, to - from);
    const char *text = size > 0 ? reinterpret_cast<const char *>(m_editor->SendScintilla(
                           QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), size))
                                : nullptr;
    LineState next = start;
    *level = base + start.depth;
    if (!text)
        return next;
    int indent = 0;
    // Up to three spaces may precede a mark; a fourth makes the line plain here, neither heading
    // nor fence.
    while (indent < size && indent < 4 && text[indent] == ' ')
        ++indent;
    if (indent > 3)
        return next;
    const char first = indent < size ? text[indent] : '\0';
    int run = 0;
    while (indent + run < size && text[indent + run] == first)
        ++run;
    const bool fence = (first == '`' || first == '~') && run >= 3;
    if (start.fenceLength > 0) {
        // Only the same mark, at least as long, closes a fence: one opened by four backticks stays
        // open at a line of three.
        if (fence && QLatin1Char(first) == start.fenceMark && run >= start.fenceLength) {
            next.fenceMark = QChar();
            next.fenceLength = 0;
        }
    } else if (fence) {
        next.fenceMark = QLatin1Char(first);
        next.fenceLength = run;
    } else if (first == '#' && run <= 6) {
        // The line's end is not among its bytes here.
        const int after = indent + run;
        // "#tag" is no heading, but a "#" alone on its line is.
        if (after >= size || text[after] == ' ' || text[after] == '\t') {
            *level = (base + run - 1) | headerFlag;
            // The heading sits one level above its contents: "## A" gets base + 1 with the header
            // flag and the lines below it base + 2, until another "##" returns to base + 1 and
            // ends the fold.
            next.depth = run;
        }
    }
    return next;
}

} // namespace tavrix
