/*
 * Checks how typed text is turned into a list of matching shortcut commands, where the list is
 * placed, and what each key does to it. A typed character goes through handleKey first and
 * onInsertText second; the insert extends the prefix, filters the rows and shows or hides the
 * dropdown. handleKey answers true when the dropdown has used the key and false when the key must
 * go on to the terminal. Rows are handled by pointer, so a use recorded through one logic changes
 * the order another one gives. The pure rules (matching, placement, height, rest of a command) are
 * also tested as static functions with data tables.
 */
#include "core/model/shortcut_command/DefaultShortcutCommands.h"
#include "view/desktop/term/command_tips/CommandTipsLogic.h"
#include "support/TestClock.h"

#include <QSignalSpy>
#include <QTest>

#include <deque>

using namespace tavrix;
using Key = CommandTipsLogic::Key;

namespace {

// A small catalogue of its own, so use counts set by one test never reach another.
struct Rows {
    // A deque, because emplace_back at its end leaves the addresses of earlier elements valid.
    // With a vector, growth would leave the pointers in list dangling.
    std::deque<ShortcutCommand> records;
    // Points into records in the order the commands were given. That order stands for the
    // catalogue order, which the expected lists rely on.
    QList<ShortcutCommand *> list;

    explicit Rows(const QStringList &commands)
    {
        for (const QString &command : commands) {
            records.emplace_back(QStringLiteral("about ") + command, command);
            list.append(&records.back());
        }
    }
    // Compares the whole command, case included, so "git" finds neither "Git" nor "git log". Gives
    // the first of equal commands and nullptr when there is none.
    ShortcutCommand *find(const QString &command)
    {
        for (ShortcutCommand *row : list) {
            if (row->command() == command)
                return row;
        }
        return nullptr;
    }
};

// The order matters: rows without uses are expected back in it, so "gi" gives gitk, git log, git,
// gi. "Git" shows that case counts, "gzip" drops out between "g" and "gi", and "gi" is a command
// that can be typed in full. Adding or moving an entry changes the expected lists, sizes and row
// indexes in many tests.
const QStringList SampleCommands{QStringLiteral("7z x"), QStringLiteral("7z a"), QStringLiteral("gitk"),
                                 QStringLiteral("git log"), QStringLiteral("git"), QStringLiteral("gzip"),
                                 QStringLiteral("Git"), QStringLiteral("ls -la"), QStringLiteral("gi")};

QStringList commandsOf(const QList<ShortcutCommand *> &rows)
{
    QStringList out;
    for (const ShortcutCommand *row : rows)
        out.append(row->command());
    return out;
}

// The logic over the sample rows, with a switch for the feature and a record of pastes.
struct Harness {
    Rows rows{SampleCommands};
    // Read through the callback each time the logic asks, so a test can turn the feature off in
    // the middle of typing.
    bool on = true;
    QStringList pasted;
    // Declared last so that it is built after the rows, the switch and the paste record it uses,
    // and destroyed before them. Both callbacks hold this, so a Harness has to stay where it was
    // made.
    CommandTipsLogic logic{rows.list, {[this] { return on; }, [this](const QString &t) { pasted.append(t); }}};

    // Plays each character as a terminal would: the key first, then the inserted text with the
    // caret's rectangle. The answer of handleKey is ignored, so the text is inserted even if the
    // key was taken. The default caretTop of 100 puts the dropdown below the caret.
    void type(const QString &text, int caretTop = 100)
    {
        for (const QChar ch : text) {
            logic.handleKey(ch == u' ' ? Key::Space : Key::Other);
            logic.onInsertText(QString(ch), {}, QRect(50, caretTop, 9, 18));
        }
    }
};

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which then runs once
// per row. Tests that record uses build their own Rows or Harness; the full catalogue is only read
// here, since its rows are shared by the whole process.
class TestCommandTipsLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filter_data();
    void filter();
    void filterOnTheCatalogue_data();
    void filterOnTheCatalogue();
    void order_data();
    void order();
    void placement_data();
    void placement();
    void heightClamp_data();
    void heightClamp();
    void restOf_data();
    void restOf();
    void startsWithTheWholeCatalogue();
    void emptyPrefixHidesAndEmpties();
    void arrowsMoveInsideTheList();
    void arrowsAndSpaceGoOnWhileHidden();
    void enterOnAHighlightedRowInsertsTheRest_data();
    void enterOnAHighlightedRowInsertsTheRest();
    void enterWithoutHighlightGoesOn();
    void escapeResetsOnlyWhileShown();
    void backspaceNarrowsBack();
    void narrowingKeepsAnIndexPastTheEnd();
    void featureOffWatchesNothing();
    void switchedOffWhileShownStaysUsable();
    void clickHidesAndKeepsThePrefix();
    void usesAreSharedThroughTheRows();
};

void TestCommandTipsLogic::filter_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("gi") << "gi" << QStringList{"gitk", "git log", "git", "gi"};
    QTest::newRow("case-sensitive") << "Gi" << QStringList{"Git"};
    QTest::newRow("trailing blank trimmed") << "7z " << QStringList{"7z x", "7z a"};
    QTest::newRow("leading blank trimmed") << " gi" << QStringList{"gitk", "git log", "git", "gi"};
    QTest::newRow("blank inside kept") << "git l" << QStringList{"git log"};
    QTest::newRow("no match") << "xyz" << QStringList{};
    // Blanks are trimmed to nothing and then match all nine rows. A prefix that is empty from the
    // start behaves differently: it empties the list and hides it, as emptyPrefixHidesAndEmpties
    // shows.
    QTest::newRow("blanks only match all") << "   " << SampleCommands;
}

void TestCommandTipsLogic::filter()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, expected);
    Harness h;
    h.logic.filterCommands(prefix);
    QCOMPARE(commandsOf(h.logic.suggestions()), expected);
    // The dropdown is shown exactly when something matched, so "xyz" leaves it hidden.
    QCOMPARE(h.logic.isDropdownShown(), !expected.isEmpty());
}

void TestCommandTipsLogic::filterOnTheCatalogue_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("begins");
    QTest::addColumn<int>("minimum");
    QTest::newRow("gi") << "gi"
                        << "gi" << 2;
    QTest::newRow("7z and a blank") << "7z "
                                    << "7z" << 3;
    QTest::newRow("ab -") << "ab -"
                          << "ab -" << 9;
    QTest::newRow("a blank alone") << " "
                                   << "" << 3166;
}

void TestCommandTipsLogic::filterOnTheCatalogue()
{
    QFETCH(QString, prefix);
    QFETCH(QString, begins);
    QFETCH(int, minimum);
    const QList<ShortcutCommand *> &catalogue = defaultShortcutCommands();
    const QList<ShortcutCommand *> found = CommandTipsLogic::matching(catalogue, prefix);
    // Guards the comparison below: if the catalogue lost these commands, both counts could be zero
    // and still agree.
    QVERIFY(found.size() >= minimum);
    int expected = 0;
    // Counts the expected rows by a plain scan with the trimmed text. Equal sizes together with
    // the check of each found row show that no match is missing, without fixing the order in which
    // they come.
    for (const ShortcutCommand *row : catalogue)
        expected += row->command().startsWith(begins) ? 1 : 0;
    QCOMPARE(found.size(), expected);
    for (const ShortcutCommand *row : found)
        QVERIFY2(row->command().startsWith(begins), qPrintable(row->command()));
}

void TestCommandTipsLogic::order_data()
{
    // Uses as "command:count:time"; rows not named were never used.
    QTest::addColumn<QStringList>("used");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("never used keep catalogue order") << QStringList{} << QStringList{"gitk", "git log", "git", "gi"};
    QTest::newRow("count first") << QStringList{"git:1:50", "gi:3:10", "gitk:2:90"}
                                 << QStringList{"gi", "gitk", "git", "git log"};
    QTest::newRow("equal counts by recency") << QStringList{"git:2:10", "gitk:2:30", "gi:2:20"}
                                             << QStringList{"gitk", "gi", "git", "git log"};
    // The time 0 only places this entry in the plan. What lifts "gi" from last to first is having
    // one use where the others have none.
    QTest::newRow("a used row before never used") << QStringList{"gi:1:0"}
                                                  << QStringList{"gi", "gitk", "git log", "git"};
}

void TestCommandTipsLogic::order()
{
    QFETCH(QStringList, used);
    QFETCH(QStringList, expected);
    Rows rows(SampleCommands);
    // A use is recorded at the current time, so the rows are used in the order of their
    // times, each use a millisecond later than the one before.
    TestClock clock;
    // The time comes first in the tuple because tuples compare member by member, so sorting the
    // plan sorts it by time. For "git:2:10", "gitk:2:30", "gi:2:20" the uses run git, gi, gitk,
    // ending at milliseconds 2, 4 and 6; the counts are equal, so the latest, gitk, leads.
    QList<std::tuple<qint64, QString, int>> plan;
    for (const QString &entry : used) {
        // A colon separates the three parts, so a command in this table can't contain one. A
        // blank, as in "git log", is fine.
        const QStringList parts = entry.split(u':');
        plan.append({parts.at(2).toLongLong(), parts.at(0), parts.at(1).toInt()});
    }
    std::sort(plan.begin(), plan.end());
    for (const auto &[at, command, count] : plan) {
        ShortcutCommand *row = rows.find(command);
        QVERIFY(row);
        for (int i = 0; i < count; ++i) {
            // Advancing before each use gives every use its own time. Without it, rows with equal
            // counts would tie on recency too.
            clock.advanceMs(1);
            row->updateUsage();
        }
    }
    QList<ShortcutCommand *> found = CommandTipsLogic::matching(rows.list, QStringLiteral("gi"));
    QCOMPARE(commandsOf(found), expected);
}

void TestCommandTipsLogic::placement_data()
{
    QTest::addColumn<int>("caretTop");
    QTest::addColumn<int>("count");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("height");
    // The x offset is the caret's left edge plus 30, here 50 + 30 = 80. Above the caret, y is its
    // top less the height of the rows: 700 - 2 * 48 = 604. With ten rows the height is held at
    // 300, giving 400.
    QTest::newRow("above, two rows") << 700 << 2 << QPoint(80, 604) << 96;
    QTest::newRow("above, ten rows clamped") << 700 << 10 << QPoint(80, 400) << 300;
    // The offset still uses the single row's 48 (700 - 48 = 652), while the dropdown is at least
    // 70 high. It therefore reaches down to 722, past the caret's top at 700.
    QTest::newRow("above, one row overlaps the caret") << 700 << 1 << QPoint(80, 652) << 70;
    // The switch lies between 600 and 601. Up to 600 the list goes below, 20 under the caret's top
    // (620); from 601 it goes above (601 - 96 = 505).
    QTest::newRow("at 600 below") << 600 << 2 << QPoint(80, 620) << 96;
    QTest::newRow("601 above") << 601 << 2 << QPoint(80, 505) << 96;
    QTest::newRow("top below") << 0 << 3166 << QPoint(80, 20) << 300;
}

void TestCommandTipsLogic::placement()
{
    QFETCH(int, caretTop);
    QFETCH(int, count);
    QFETCH(QPoint, offset);
    QFETCH(int, height);
    const QRect caret(50, caretTop, 9, 18);
    QCOMPARE(CommandTipsLogic::placement(caret, count), offset);
    QCOMPARE(CommandTipsLogic::dropdownHeight(count), height);
    // The same through the insert callback.
    Rows rows(QStringList(count, QStringLiteral("gi")));
    // No callbacks are given. The text is still watched, so a missing feature switch counts as on.
    CommandTipsLogic logic(rows.list, {});
    logic.onInsertText(QStringLiteral("g"), {}, caret);
    QVERIFY(logic.isDropdownShown());
    QCOMPARE(logic.dropdownOffset(), offset);
}

void TestCommandTipsLogic::heightClamp_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    // Each row takes 48, held between 70 and 300: one row (48) is raised to 70, six give 288, and
    // seven (336) are cut to 300. An empty list also gets the minimum.
    QTest::newRow("none") << 0 << 70;
    QTest::newRow("one") << 1 << 70;
    QTest::newRow("two") << 2 << 96;
    QTest::newRow("six") << 6 << 288;
    QTest::newRow("seven") << 7 << 300;
    QTest::newRow("whole catalogue") << 3166 << 300;
}

void TestCommandTipsLogic::heightClamp()
{
    QFETCH(int, count);
    QFETCH(int, height);
    QCOMPARE(CommandTipsLogic::dropdownHeight(count), height);
}

void TestCommandTipsLogic::restOf_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("rest");
    QTest::newRow("plain") << "gi"
                           << "gitk"
                           << "tk";
    QTest::newRow("leading blank is not part of the command") << " gi"
                                                              << "gitk"
                                                              << "tk";
    QTest::newRow("blanks before") << "   git l"
                                   << "git log"
                                   << "og";
    QTest::newRow("typed blank matches the command's") << "7z "
                                                       << "7z x"
                                                       << "x";
    QTest::newRow("whole command typed") << "git"
                                         << "git"
                                         << "";
    // The command has one blank where two were typed. The surplus blank is dropped, so the rest is
    // "x" and not " x".
    QTest::newRow("two blanks after") << "7z  "
                                      << "7z x"
                                      << "x";
    QTest::newRow("nothing typed") << ""
                                   << "ls"
                                   << "ls";
    QTest::newRow("wide characters") << "nslookup 域"
                                     << "nslookup 域名"
                                     << "名";
}

void TestCommandTipsLogic::restOf()
{
    QFETCH(QString, typed);
    QFETCH(QString, command);
    QFETCH(QString, rest);
    QCOMPARE(CommandTipsLogic::restOf(typed, command), rest);
}

void TestCommandTipsLogic::startsWithTheWholeCatalogue()
{
    CommandTipsLogic logic(defaultShortcutCommands(), {});
    // An exact size, so adding or removing a catalogue entry means changing this number. The list
    // is filled before anything is typed, yet the dropdown stays hidden.
    QCOMPARE(logic.suggestions().size(), 3166);
    QCOMPARE(logic.selectedIndex(), -1);
    QVERIFY(logic.commandPrefix().isEmpty());
    QVERIFY(!logic.isDropdownShown());
}

void TestCommandTipsLogic::emptyPrefixHidesAndEmpties()
{
    Harness h;
    h.logic.filterCommands(QStringLiteral("gi"));
    QVERIFY(h.logic.isDropdownShown());
    h.logic.filterCommands(QString());
    QVERIFY(!h.logic.isDropdownShown());
    QVERIFY(h.logic.suggestions().isEmpty());
}

void TestCommandTipsLogic::arrowsMoveInsideTheList()
{
    Harness h;
    h.type(QStringLiteral("gi"));
    QCOMPARE(h.logic.suggestions().size(), 4);
    QSignalSpy moved(&h.logic, &CommandTipsLogic::selectionMoved);
    QVERIFY(h.logic.handleKey(Key::Up)); // nothing highlighted: up does nothing, swallowed
    QCOMPARE(h.logic.selectedIndex(), -1);
    QVERIFY(h.logic.handleKey(Key::Down));
    QCOMPARE(h.logic.selectedIndex(), 0);
    QVERIFY(h.logic.handleKey(Key::Up)); // up on the first row does nothing
    QCOMPARE(h.logic.selectedIndex(), 0);
    // Starting from row 0, the first three presses reach row 3 and the other three change nothing.
    // All six are still swallowed, so the shell doesn't see them.
    for (int i = 0; i < 6; ++i)
        QVERIFY(h.logic.handleKey(Key::Down));
    QCOMPARE(h.logic.selectedIndex(), 3); // stops on the last row
    QVERIFY(h.logic.handleKey(Key::Up));
    QCOMPARE(h.logic.selectedIndex(), 2);
    // Only real moves are signalled: one to row 0, three down to row 3 and one back to row 2. The
    // presses that hit an end of the list add nothing.
    QCOMPARE(moved.size(), 5);
    QCOMPARE(moved.last().first().toInt(), 2);
}

void TestCommandTipsLogic::arrowsAndSpaceGoOnWhileHidden()
{
    Harness h;
    for (const Key key : {Key::Up, Key::Down, Key::Escape, Key::Space, Key::Other})
        QVERIFY(!h.logic.handleKey(key));
    QVERIFY(!h.logic.isDropdownShown());
    h.type(QStringLiteral("gi"));
    // Shown: the blank goes on and changes nothing of its own.
    QVERIFY(!h.logic.handleKey(Key::Space));
    QVERIFY(h.logic.isDropdownShown());
    QCOMPARE(h.logic.commandPrefix(), QStringLiteral("gi"));
}

void TestCommandTipsLogic::enterOnAHighlightedRowInsertsTheRest_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("downs");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("pasted");
    QTest::newRow("gi, first row") << "gi" << 1 << "gitk" << QStringList{"tk"};
    QTest::newRow("leading blank") << " gi" << 1 << "gitk" << QStringList{"tk"};
    QTest::newRow("7z and a blank") << "7z " << 1 << "7z x" << QStringList{"x"};
    // Four presses reach the fourth match, "gi" itself. Nothing is left to paste, but Enter is
    // still swallowed and the use is still counted.
    QTest::newRow("whole command typed pastes nothing") << "gi" << 4 << "gi" << QStringList{};
}

void TestCommandTipsLogic::enterOnAHighlightedRowInsertsTheRest()
{
    QFETCH(QString, typed);
    QFETCH(int, downs);
    QFETCH(QString, command);
    QFETCH(QStringList, pasted);
    Harness h;
    h.type(typed);
    for (int i = 0; i < downs; ++i)
        h.logic.handleKey(Key::Down);
    QCOMPARE(h.logic.selectedCommand()->command(), command);
    QVERIFY(h.logic.handleKey(Key::Enter));
    QCOMPARE(h.pasted, pasted);
    // Finds the same record the logic points to, so the use made by Enter can be read here. The
    // rows are new for each run, which is why the count is exactly 1.
    ShortcutCommand *row = h.rows.find(command);
    QCOMPARE(row->usageCount(), std::optional<qint64>(1));
    QVERIFY(row->lastUsedAt());
    QVERIFY(h.logic.commandPrefix().isEmpty());
    QCOMPARE(h.logic.selectedIndex(), -1);
    QVERIFY(!h.logic.isDropdownShown());
    // A second Enter runs the line.
    QVERIFY(!h.logic.handleKey(Key::Enter));
}

void TestCommandTipsLogic::enterWithoutHighlightGoesOn()
{
    Harness h;
    h.type(QStringLiteral("gi"));
    // With no row highlighted, Enter belongs to the shell. The prefix is cleared all the same,
    // because the next text starts a new line.
    QVERIFY(!h.logic.handleKey(Key::Enter));
    QVERIFY(h.pasted.isEmpty());
    QVERIFY(h.logic.commandPrefix().isEmpty());
    QVERIFY(!h.logic.isDropdownShown());
}

void TestCommandTipsLogic::escapeResetsOnlyWhileShown()
{
    Harness h;
    h.type(QStringLiteral("gi"));
    h.logic.handleKey(Key::Down);
    QVERIFY(h.logic.handleKey(Key::Escape));
    QVERIFY(!h.logic.isDropdownShown());
    QVERIFY(h.logic.commandPrefix().isEmpty());
    QCOMPARE(h.logic.selectedIndex(), -1);
    QVERIFY(!h.logic.handleKey(Key::Escape));
}

void TestCommandTipsLogic::backspaceNarrowsBack()
{
    Harness h;
    h.type(QStringLiteral("git l"));
    QCOMPARE(commandsOf(h.logic.suggestions()), QStringList{"git log"});
    QVERIFY(!h.logic.handleKey(Key::Backspace)); // the Backspace goes on to the shell
    QCOMPARE(h.logic.commandPrefix(), QStringLiteral("git "));
    // The prefix is now "git " with its blank, but matching trims it. That is why "gitk" and "git"
    // come back beside "git log".
    QCOMPARE(commandsOf(h.logic.suggestions()), (QStringList{"gitk", "git log", "git"}));
    // Four characters are left in "git ", so the fourth Backspace empties the prefix and hides the
    // list. One more must leave it empty without failing.
    for (int i = 0; i < 4; ++i)
        h.logic.handleKey(Key::Backspace);
    QVERIFY(h.logic.commandPrefix().isEmpty());
    QVERIFY(!h.logic.isDropdownShown());
    QVERIFY(!h.logic.handleKey(Key::Backspace));
    QVERIFY(h.logic.commandPrefix().isEmpty());
}

void TestCommandTipsLogic::narrowingKeepsAnIndexPastTheEnd()
{
    Harness h;
    h.type(QStringLiteral("g"));
    // "g" matches gitk, git log, git, gzip and gi, so five presses of Down put the highlight on
    // index 4.
    QCOMPARE(h.logic.suggestions().size(), 5);
    for (int i = 0; i < 5; ++i)
        h.logic.handleKey(Key::Down);
    QCOMPARE(h.logic.selectedIndex(), 4);
    h.type(QStringLiteral("itk"));
    QCOMPARE(commandsOf(h.logic.suggestions()), QStringList{"gitk"});
    QCOMPARE(h.logic.selectedIndex(), 4); // no row highlighted
    QVERIFY(!h.logic.selectedCommand());
    // Up walks back into the list.
    for (int i = 0; i < 4; ++i)
        QVERIFY(h.logic.handleKey(Key::Up));
    QCOMPARE(h.logic.selectedIndex(), 0);
    QVERIFY(h.logic.handleKey(Key::Enter));
    QVERIFY(h.pasted.isEmpty()); // "gitk" typed in full
}

void TestCommandTipsLogic::featureOffWatchesNothing()
{
    Harness h;
    h.on = false;
    h.type(QStringLiteral("gi"));
    QVERIFY(h.logic.commandPrefix().isEmpty());
    QVERIFY(!h.logic.isDropdownShown());
    // The list is still the full one from construction, since nothing was filtered.
    QCOMPARE(h.logic.suggestions().size(), SampleCommands.size());
}

void TestCommandTipsLogic::switchedOffWhileShownStaysUsable()
{
    Harness h;
    h.type(QStringLiteral("gi"));
    h.on = false;
    // With the switch off this character isn't watched: the prefix stays "gi" and its four matches
    // stay listed. Keys for a dropdown already shown are still handled.
    h.type(QStringLiteral("t"));
    QVERIFY(h.logic.isDropdownShown());
    QCOMPARE(h.logic.suggestions().size(), 4);
    QVERIFY(h.logic.handleKey(Key::Down));
    QVERIFY(h.logic.handleKey(Key::Down));
    QCOMPARE(h.logic.selectedIndex(), 1);
    QVERIFY(h.logic.handleKey(Key::Enter));
    QCOMPARE(h.pasted, QStringList{"t log"});
    QVERIFY(!h.logic.isDropdownShown());
}

void TestCommandTipsLogic::clickHidesAndKeepsThePrefix()
{
    Harness h;
    h.type(QStringLiteral("gi"));
    h.logic.handleKey(Key::Down);
    // Unlike Escape, this drops the highlight but keeps the prefix, so typing can carry on from
    // it.
    h.logic.hideDropdown();
    QVERIFY(!h.logic.isDropdownShown());
    QCOMPARE(h.logic.selectedIndex(), -1);
    QCOMPARE(h.logic.commandPrefix(), QStringLiteral("gi"));
    // The next key filters again and brings it back.
    QVERIFY(!h.logic.handleKey(Key::Other));
    QVERIFY(h.logic.isDropdownShown());
}

void TestCommandTipsLogic::usesAreSharedThroughTheRows()
{
    Rows rows(SampleCommands);
    QStringList pasted;
    CommandTipsLogic first(rows.list, {{}, [&](const QString &t) { pasted.append(t); }});
    // Made before the use is recorded. It still sees the use, because it holds the same row
    // pointers and orders them when text is inserted.
    CommandTipsLogic second(rows.list, {});
    first.onInsertText(QStringLiteral("gi"), {}, {});
    first.handleKey(Key::Down);
    first.handleKey(Key::Down);
    QVERIFY(first.handleKey(Key::Enter)); // "git log"
    QCOMPARE(pasted, QStringList{"t log"});
    second.onInsertText(QStringLiteral("gi"), {}, {});
    // One use puts "git log" ahead of "gitk", which comes first in the catalogue order.
    QCOMPARE(second.suggestions().first()->command(), QStringLiteral("git log"));
}

// Runs without a GUI application, which is enough because the logic is tested without any widget.
QTEST_GUILESS_MAIN(TestCommandTipsLogic)
#include "tst_commandtipslogic.moc"
