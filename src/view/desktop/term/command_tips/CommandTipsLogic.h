#pragma once

#include "core/model/shortcut_command/ShortcutCommand.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringView>

#include <functional>

namespace tavrix {

// What typing suggestions know and decide, without a widget: the text typed since the
// last reset, the catalogue rows it matches in their order of use, the highlighted row,
// where the dropdown goes and whether it is shown. The dropdown widget follows the
// signals; the terminal gets the inserted rest through the paste function. One per
// terminal view, owned by the CommandTips that serves it.
class CommandTipsLogic : public QObject {
    Q_OBJECT
public:
    static constexpr int RowHeight = 48;
    static constexpr int MinHeight = 70;
    static constexpr int MaxHeight = 300;
    static constexpr int Width = 200;
    // A caret lower than this in the window opens the dropdown above itself.
    static constexpr int AboveFrom = 600;
    static constexpr int OffsetX = 30;
    static constexpr int GapBelow = 20;

    // The keys that mean something to suggestions; every other key is Other.
    enum class Key { Enter,
                     Backspace,
                     Escape,
                     Space,
                     Up,
                     Down,
                     Other };

    struct Environment {
        // Whether the feature is on; asked anew at every use.
        std::function<bool()> tipsOn;
        // Sends text to the tab's terminal as a paste.
        std::function<void(const QString &text)> paste;
    };

    CommandTipsLogic(QList<ShortcutCommand *> catalogue, Environment environment, QObject *parent = nullptr);

    // The current suggestions in shown order: the whole catalogue at first, then the
    // result of each filter.
    const QList<ShortcutCommand *> &suggestions() const { return m_suggestions; }
    // Everything typed since the last reset, blanks included.
    const QString &commandPrefix() const { return m_prefix; }
    // The highlighted row, -1 for none; may lie past the end after a narrowing filter.
    int selectedIndex() const { return m_selectedIndex; }
    // Top-left corner of the dropdown in window coordinates.
    QPoint dropdownOffset() const { return m_offset; }
    bool isDropdownShown() const { return m_shown; }
    // The highlighted suggestion, or null when no row of the list is highlighted.
    ShortcutCommand *selectedCommand() const;

    // Text the terminal view received from the keyboard or an input method; the text
    // has gone on to the terminal already, this only watches it.
    void onInsertText(const QString &text, const QRect &caret, const QRect &globalCaret);
    // A key press or repeat; true when it is handled here and must not go on.
    bool handleKey(Key key);

    // The catalogue rows that begin with the trimmed prefix, ordered by use; the dropdown
    // is shown when there are any and hidden when not. An empty prefix empties the list.
    // Does nothing while the feature is off.
    void filterCommands(const QString &prefix);
    void sortCommands();
    void showDropdown();
    void hideDropdown();
    void resetCommand();
    // Records the use and pastes the part of the command that was not typed yet.
    void insertCommand(ShortcutCommand *command);

    // The rows of the catalogue whose command begins with prefix, trimmed, in order of
    // use; all rows when the trimmed prefix is empty.
    static QList<ShortcutCommand *> matching(const QList<ShortcutCommand *> &catalogue, QStringView prefix);
    // Most used first; equal counts most recently used first; a row never used counts 0
    // and comes after any real time. Rows that compare equal keep their order.
    static void sortByUse(QList<ShortcutCommand *> &rows);
    // Top-left corner of a dropdown of count rows for a caret cell in window coordinates.
    static QPoint placement(const QRect &globalCaret, int count);
    static int dropdownHeight(int count);
    // What to paste to complete the typed text to command: blanks before the first
    // word were never part of the command, so the rest starts after the longest run of
    // the command that the typed text, without them, spells out.
    static QString restOf(const QString &typed, const QString &command);

Q_SIGNALS:
    // The dropdown is to be shown anew at dropdownOffset() with suggestions().
    void dropdownShown();
    void dropdownHidden();
    // The highlight moved to index while the dropdown is shown.
    void selectionMoved(int index);

private:
    bool tipsOn() const { return !m_env.tipsOn || m_env.tipsOn(); }
    // The filter without showing: the caller places the dropdown itself.
    bool refilter(const QString &prefix);

    QList<ShortcutCommand *> m_catalogue;
    Environment m_env;
    QList<ShortcutCommand *> m_suggestions;
    QString m_prefix;
    int m_selectedIndex = -1;
    QPoint m_offset;
    bool m_shown = false;
};

} // namespace tavrix
