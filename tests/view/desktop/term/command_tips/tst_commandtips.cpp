/*
 * Checks the command suggestions that pop up while a user types in a terminal view, with a
 * recorder in place of the shell. Each test builds the view, the tab and the suggestions with
 * make(), sends keys or clicks, then compares the bytes the tab would have sent and the state of
 * the dropdown. Keys the dropdown uses must leave no bytes, while the others must arrive
 * unchanged. Taking the bytes empties the record, so a test takes them after typing to see only
 * what the next key sends.
 */
#include "core/logic/LogicTestFixture.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/model/HostModel.h"
#include "core/session/TermModel.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "view/desktop/term/command_tips/CommandTips.h"
#include "view/desktop/term/command_tips/CommandTipsDropdown.h"
#include "view/desktop/term/widgets/TerminalView.h"
#include "view/desktop/term/widgets/TerminalViewHandlers.h"

#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// A terminal view over a tab that has no connection: what the tab would send to its
// shell is recorded instead.
struct FakeTab {
    std::shared_ptr<TermModel> term;
    QByteArray sent;

    // The output handler keeps the address of this object, so a FakeTab must not be copied or
    // moved once built; the tests hold it by unique_ptr.
    FakeTab()
    {
        auto terminal = std::make_unique<TerminalModel>(100, 40);
        auto controller = std::make_unique<TerminalController>(terminal.get());
        auto host = std::make_shared<HostModel>();
        host->id = QStringLiteral("h");
        term = std::make_shared<TermModel>(std::move(terminal), host, QStringLiteral("tab"), std::move(controller),
                                           nullptr);
        term->terminal()->setOutputHandler([this](QByteArrayView b) { sent.append(b.data(), b.size()); });
    }
    // Hands over the bytes and leaves the record empty in one step.
    QByteArray take() { return std::exchange(sent, {}); }
};

// The unnamed namespace holds the test class too: the class keeps the helpers above as
// members, and a class of external linkage must not hold a type of that namespace.

// Suggestions on a real terminal view, driven with keys and clicks as the user does.
class TestCommandTips : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by the window and not valid after cleanup() until make() runs again.
    TerminalView *view = nullptr;
    std::unique_ptr<FakeTab> tab;
    CommandTips *tips = nullptr;
    bool on = true;

    // storedSetting: the feature follows the stored switch, as in the program.
    void make(bool withHandlers = true, bool storedSetting = false)
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        view = new TerminalView(window.get());
        view->setGeometry(0, 0, 1000, 800);
        // Keeps the 100 by 40 grid whatever size the widget has; the placement test needs row 40
        // to be the last.
        view->setAutoResize(false);
        tab = std::make_unique<FakeTab>();
        view->setTerminal(tab->term->terminal(), tab->term->terminalController());
        // The view owns the handlers, which is why they are not stored here and can be found again
        // as its child.
        if (withHandlers)
            new TerminalViewHandlers(view, {});
        CommandTips::Options options;
        // Read through the member at each call, so changing the flag later takes effect. If it is
        // left unset, the stored switch decides.
        if (!storedSetting)
            options.tipsOn = [this] { return on; };
        tips = CommandTips::attach(view, tab->term, options);
        QVERIFY(tips);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        view->setFocus();
    }

    CommandTipsDropdown *dropdown() const { return tips->dropdown(); }
    // The dropdown may not exist before the first suggestion, so null counts as hidden.
    bool shown() const { return dropdown() && dropdown()->isVisible(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    // The window goes first, since the view in it still points at the terminal that the tab owns.
    void cleanup()
    {
        window.reset();
        tab.reset();
        on = true;
    }

    void enterOnAHighlightedRowInsertsTheRest_data()
    {
        QTest::addColumn<bool>("withHandlers");
        QTest::newRow("through the view's handlers") << true;
        QTest::newRow("on the view alone") << false;
    }

    void enterOnAHighlightedRowInsertsTheRest()
    {
        QFETCH(bool, withHandlers);
        make(withHandlers);
        QTest::keyClicks(view, QStringLiteral("gi"));
        QCOMPARE(tab->take(), QByteArray("gi"));
        QVERIFY(shown());
        const QList<ShortcutCommand *> rows = tips->logic()->suggestions();
        // The second row is chosen below, so a single match would not do.
        QVERIFY(rows.size() >= 2);
        QCOMPARE(dropdown()->model()->rowCount(), rows.size());
        for (const ShortcutCommand *row : rows)
            QVERIFY(row->command().startsWith(QStringLiteral("gi")));

        // Nothing is highlighted at first, so the first Down lands on row 0 and not on row 1.
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(dropdown()->selectedIndex(), 0);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(dropdown()->selectedIndex(), 1);
        QVERIFY(tab->take().isEmpty()); // the arrows never reach the shell
        // Saves a picture only when the variable is set, and for one data row, as both would write
        // the same file.
        if (const QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR"); !dir.isEmpty() && withHandlers)
            window->grab().save(dir + QStringLiteral("/command-tips.png"));

        ShortcutCommand *chosen = rows.at(1);
        // Read before Enter, which changes the count. A command never used has no count, taken as
        // 0.
        const qint64 uses = chosen->usageCount().value_or(0);
        QTest::keyClick(view, Qt::Key_Return);
        // The shell already has "gi", so only the rest is sent: for "git status" that would be "t
        // status".
        QCOMPARE(QString::fromUtf8(tab->take()), chosen->command().mid(2));
        QCOMPARE(chosen->usageCount().value_or(0), uses + 1);
        QVERIFY(!shown());
        // The next Enter runs the line.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(tab->take(), QByteArray("\r"));
    }

    // The blank before the word must neither stop the match nor shift what is inserted: only the
    // letters after it count as typed.
    void leadingBlankCompletesTheWord()
    {
        make();
        QTest::keyClicks(view, QStringLiteral(" gi"));
        tab->take();
        const QList<ShortcutCommand *> rows = tips->logic()->suggestions();
        QVERIFY(!rows.isEmpty());
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        // " gi" and the rest spell the whole command after the blank.
        QCOMPARE(QStringLiteral("gi") + QString::fromUtf8(tab->take()), rows.first()->command());
    }

    void escapeCloses()
    {
        make();
        QTest::keyClicks(view, QStringLiteral("ab"));
        tab->take();
        QVERIFY(shown());
        // The first Escape is used up by closing the dropdown, and it also forgets the typed
        // prefix.
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!shown());
        QVERIFY(tab->take().isEmpty()); // the Escape stayed here
        QVERIFY(tips->logic()->commandPrefix().isEmpty());
        // With the dropdown closed the Escape goes to the shell.
        QTest::keyClick(view, Qt::Key_Escape);
        QCOMPARE(tab->take(), QByteArray("\x1b"));
    }

    void upAndDownMove()
    {
        make();
        QTest::keyClicks(view, QStringLiteral("ab"));
        tab->take();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(dropdown()->selectedIndex(), 2);
        // A row is 48 high, so the target is the index times 48: row 2 gives 96, and row 1 gives
        // 48 after Up.
        QCOMPARE(dropdown()->scrollTarget(), 2 * 48);
        QTest::keyClick(view, Qt::Key_Up);
        QCOMPARE(dropdown()->selectedIndex(), 1);
        QCOMPARE(dropdown()->scrollTarget(), 48);
        QVERIFY(tab->take().isEmpty());
        // Far enough down the list scrolls.
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(view, Qt::Key_Down);
        // Polled, because the target is set at once while the scroll bar may reach it later.
        QTRY_VERIFY(dropdown()->list()->verticalScrollBar()->value() > 0);
    }

    void arrowsGoToTheShellWhileClosed()
    {
        make();
        QTest::keyClick(view, Qt::Key_Up);
        QVERIFY(!tab->take().isEmpty());
        // Nothing was typed, so the dropdown may not have been created at all.
        QVERIFY(!tips->dropdown() || !shown());
    }

    // Only the main Return key accepts a row. The keypad one sends a carriage return even with a
    // row highlighted.
    void keypadEnterGoesToTheShell()
    {
        make();
        QTest::keyClicks(view, QStringLiteral("gi"));
        QTest::keyClick(view, Qt::Key_Down);
        tab->take();
        QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(tab->take(), QByteArray("\r"));
    }

    void placedBelowOrAboveTheCaret()
    {
        make();
        QTest::keyClicks(view, QStringLiteral("ab"));
        QRect caret = view->globalCaretRect();
        QVERIFY(caret.top() <= 600);
        int count = int(tips->logic()->suggestions().size());
        // With the caret at 600 or higher up, the list opens 20 below its top and 30 to the right,
        // 200 wide.
        QCOMPARE(dropdown()->geometry(),
                 QRect(caret.left() + 30, caret.top() + 20, 200, CommandTipsLogic::dropdownHeight(count)));
        // Clears the "ab" prefix, so that "7z" is matched by itself.
        QTest::keyClick(view, Qt::Key_Escape);

        // Down to the last screen row, well below 600.
        tab->term->terminal()->write(QByteArrayView("\x1b[40;1H"));
        QTest::keyClicks(view, QStringLiteral("7z"));
        caret = view->globalCaretRect();
        QVERIFY(caret.top() > 600);
        count = int(tips->logic()->suggestions().size());
        QCOMPARE(count, 3);
        // Past 600 the list goes above: three rows make 144, so its lower edge meets the top of
        // the caret.
        QCOMPARE(dropdown()->geometry(), QRect(caret.left() + 30, caret.top() - 3 * 48, 200, 3 * 48));
    }

    void clicksPassThrough()
    {
        make();
        QTest::keyClicks(view, QStringLiteral("ab"));
        tab->take();
        QVERIFY(shown());
        const QPoint inside = dropdown()->geometry().center();
        // childAt() passes over widgets that ignore the mouse, so it finds the view although the
        // dropdown lies on top.
        QCOMPARE(window->childAt(inside), static_cast<QWidget *>(view));
        QTest::mouseClick(window->childAt(inside), Qt::LeftButton, {}, view->mapFrom(window.get(), inside));
        QVERIFY(!shown());
        QVERIFY(tab->take().isEmpty()); // nothing inserted
        // Unlike Escape or a right click, a left click only hides the list and keeps the prefix.
        QCOMPARE(tips->logic()->commandPrefix(), QStringLiteral("ab"));
        QVERIFY(view->hasFocus());
    }

    void rightClickResets()
    {
        make();
        QTest::keyClicks(view, QStringLiteral("ab"));
        QVERIFY(shown());
        // A press without a release is enough, so the reset does not wait for the button to come
        // up.
        QTest::mousePress(view, Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(!shown());
        QVERIFY(tips->logic()->commandPrefix().isEmpty());
        // An open menu would otherwise remain over the view after the test.
        if (QMenu *menu = view->findChild<TerminalViewHandlers *>()->contextMenu())
            menu->close();
    }

    void hiddenViewTakesItsDropdownAway()
    {
        make();
        QTest::keyClicks(view, QStringLiteral("ab"));
        QVERIFY(shown());
        view->hide();
        QVERIFY(!shown());
        // Turns null when the dropdown is destroyed, which shows that it goes with the view and is
        // not left in the window.
        QPointer<CommandTipsDropdown> gone(dropdown());
        // Deleting a child takes it out of its parent, so the window does not delete it again in
        // cleanup().
        delete view;
        QVERIFY(!gone);
    }

    // The stored switch decides: off by default, on once changed.
    void followsTheStoredSetting()
    {
        LogicTestFixture logic;
        QVERIFY(logic.start());
        const auto configs = ServiceContainer::instance().ensure<ConfigServiceLogic>();
        TVX_OK(configs->initBox());
        QVERIFY(!CommandTips::storedTipsOn());
        make(true, true);
        QTest::keyClicks(view, QStringLiteral("gi"));
        QVERIFY(!shown());
        // Keys typed while the switch is off are not remembered, so the later "gi" starts from an
        // empty prefix.
        QVERIFY(tips->logic()->commandPrefix().isEmpty());

        // The suggestions attached above are kept, so the change must work without attaching them
        // again.
        TVX_OK(configs->updateConfig(QStringLiteral("term_command_tips"), true));
        QVERIFY(CommandTips::storedTipsOn());
        QTest::keyClicks(view, QStringLiteral("gi"));
        QVERIFY(shown());
        logic.stop();
    }
};

} // namespace

// Stands outside the unnamed namespace because it defines main(), which has to be global.
QTEST_MAIN(TestCommandTips)
#include "tst_commandtips.moc"
