/*
 * Decides what to suggest from the text typed so far. Inserted text extends the prefix, the prefix
 * filters the catalogue, and signals tell the listener to show, move or hide. Keys come in
 * separately, and the result says whether the key stops here or goes on to the shell. A highlight
 * exists only while the dropdown is shown, since hiding clears it, so Enter is never swallowed by
 * a hidden list.
 */
#include "view/desktop/term/command_tips/CommandTipsLogic.h"

#include <algorithm>

namespace tavrix {

// The suggestions are copied from the member, not the parameter, which has been moved from by
// then. This relies on m_catalogue being declared before m_suggestions.
CommandTipsLogic::CommandTipsLogic(QList<ShortcutCommand *> catalogue, Environment environment, QObject *parent)
    : QObject(parent)
    , m_catalogue(std::move(catalogue))
    , m_env(std::move(environment))
    , m_suggestions(m_catalogue)
{
}

ShortcutCommand *CommandTipsLogic::selectedCommand() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_suggestions.size())
        return nullptr;
    return m_suggestions.at(m_selectedIndex);
}

void CommandTipsLogic::onInsertText(const QString &text, const QRect &, const QRect &globalCaret)
{
    if (!tipsOn())
        return;
    m_prefix += text;
    // Filters without signalling, because the listener reads the offset when the signal comes and
    // the offset must be set first.
    refilter(m_prefix);
    const int count = int(m_suggestions.size());
    if (count == 0) {
        hideDropdown();
        return;
    }
    m_offset = placement(globalCaret, count);
    showDropdown();
}

bool CommandTipsLogic::handleKey(Key key)
{
    switch (key) {
    case Key::Enter:
        if (ShortcutCommand *command = selectedCommand()) {
            insertCommand(command);
            return true;
        }
        // With no row highlighted the line goes to the shell, so the next command starts from an
        // empty prefix.
        resetCommand();
        return false;
    case Key::Backspace:
        if (m_prefix.isEmpty())
            return false;
        // A character outside the basic plane is two code units; drop it whole.
        m_prefix.chop(m_prefix.size() >= 2 && m_prefix.back().isLowSurrogate()
                              && m_prefix.at(m_prefix.size() - 2).isHighSurrogate()
                          ? 2
                          : 1);
        filterCommands(m_prefix);
        // While the feature is off filterCommands returns early, so this is what hides the
        // dropdown then.
        if (m_prefix.isEmpty())
            hideDropdown();
        return false;
    default:
        break;
    }
    // A click can hide the dropdown and keep the prefix; the next key then filters again and may
    // bring it back at the old offset. The key still goes on, so arrows keep their meaning in the
    // shell.
    if (!m_shown) {
        filterCommands(m_prefix);
        return false;
    }
    switch (key) {
    case Key::Escape:
        resetCommand();
        return true;
    case Key::Space:
        // The blank itself arrives through the insert callback.
        return false;
    case Key::Up:
        // At the first row, or with none highlighted, nothing moves, yet the key is consumed. Down
        // from -1 lands on row 0.
        if (m_selectedIndex > 0) {
            --m_selectedIndex;
            Q_EMIT selectionMoved(m_selectedIndex);
        }
        return true;
    case Key::Down:
        if (m_selectedIndex < m_suggestions.size() - 1) {
            ++m_selectedIndex;
            Q_EMIT selectionMoved(m_selectedIndex);
        }
        return true;
    default:
        filterCommands(m_prefix);
        return false;
    }
}

bool CommandTipsLogic::refilter(const QString &prefix)
{
    if (!tipsOn())
        return false;
    // Only a truly empty prefix clears the list. A prefix of blanks alone passes on to matching(),
    // which trims it to nothing and returns the whole catalogue.
    if (prefix.isEmpty())
        m_suggestions.clear();
    else
        m_suggestions = matching(m_catalogue, prefix);
    return true;
}

void CommandTipsLogic::filterCommands(const QString &prefix)
{
    if (!refilter(prefix))
        return;
    if (m_suggestions.isEmpty())
        hideDropdown();
    else
        showDropdown();
}

void CommandTipsLogic::sortCommands()
{
    sortByUse(m_suggestions);
}

void CommandTipsLogic::showDropdown()
{
    // Signals even when already shown, because the rows may have changed and the listener has to
    // present them again.
    m_shown = true;
    Q_EMIT dropdownShown();
}

void CommandTipsLogic::hideDropdown()
{
    // The state is cleared before the signal, and the signal is sent only on a real change from
    // shown to hidden.
    const bool wasShown = m_shown;
    m_shown = false;
    m_selectedIndex = -1;
    if (wasShown)
        Q_EMIT dropdownHidden();
}

void CommandTipsLogic::resetCommand()
{
    m_prefix.clear();
    m_selectedIndex = -1;
    hideDropdown();
}

void CommandTipsLogic::insertCommand(ShortcutCommand *command)
{
    if (!command)
        return;
    command->updateUsage();
    // Must be worked out before resetCommand() clears the prefix. No line end is added to what is
    // pasted. The use counts even when nothing is left to paste.
    const QString rest = restOf(m_prefix, command->command());
    if (!rest.isEmpty() && m_env.paste)
        m_env.paste(rest);
    resetCommand();
}

QList<ShortcutCommand *> CommandTipsLogic::matching(const QList<ShortcutCommand *> &catalogue, QStringView prefix)
{
    const QStringView wanted = prefix.trimmed();
    QList<ShortcutCommand *> rows;
    if (wanted.isEmpty()) {
        rows = catalogue;
    } else {
        for (ShortcutCommand *row : catalogue) {
            // The comparison is case-sensitive, and blanks inside the prefix count: "  git s " is
            // matched as "git s".
            if (row->command().startsWith(wanted))
                rows.append(row);
        }
    }
    sortByUse(rows);
    return rows;
}

void CommandTipsLogic::sortByUse(QList<ShortcutCommand *> &rows)
{
    // Until something has been inserted every row compares equal: nothing to move.
    const bool anyUsed = std::any_of(rows.cbegin(), rows.cend(),
                                     [](const ShortcutCommand *row) { return row->usageCount().has_value(); });
    if (!anyUsed)
        return;
    std::stable_sort(rows.begin(), rows.end(), [](const ShortcutCommand *a, const ShortcutCommand *b) {
        const qint64 countA = a->usageCount().value_or(0);
        const qint64 countB = b->usageCount().value_or(0);
        if (countA != countB)
            return countA > countB;
        const auto &timeA = a->lastUsedAt();
        const auto &timeB = b->lastUsedAt();
        // A missing time sorts last, and two missing times compare equal, as the strict ordering
        // std::stable_sort needs.
        if (!timeB)
            return timeA.has_value();
        return timeA && *timeA > *timeB;
    });
}

QPoint CommandTipsLogic::placement(const QRect &globalCaret, int count)
{
    const int x = globalCaret.left() + OffsetX;
    // For two rows and a caret at 700 the top is 700 - 96 = 604, so the dropdown ends at the
    // caret. A caret at exactly 600 still opens below, at 620.
    if (globalCaret.top() > AboveFrom)
        return {x, globalCaret.top() - std::min(count * RowHeight, MaxHeight)};
    return {x, globalCaret.top() + GapBelow};
}

int CommandTipsLogic::dropdownHeight(int count)
{
    return std::clamp(count * RowHeight, MinHeight, MaxHeight);
}

QString CommandTipsLogic::restOf(const QString &typed, const QString &command)
{
    // For "  git st" and "git status" the two blanks are skipped, six characters agree and "atus"
    // is returned. A fully typed command gives an empty rest.
    qsizetype start = 0;
    while (start < typed.size() && typed.at(start).isSpace())
        ++start;
    qsizetype matched = 0;
    while (start + matched < typed.size() && matched < command.size()
           && typed.at(start + matched) == command.at(matched))
        ++matched;
    return command.mid(matched);
}

} // namespace tavrix
