/*
 * Exercises a shown TerminalView from input to output: who gets a key first, where the caret is,
 * what selections and clicks report, how scrolling and resizing behave and how much is repainted.
 * Events go to the view, and the results are read from its callbacks, from the bytes the model
 * sends out or from the paint events a probe sees. Sent bytes pile up in the fixture until take()
 * clears them. Input tests can check results at once, while painting is spread over frames and has
 * to be waited for.
 */
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "support/TestSupport.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QPaintEvent>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

using namespace tavrix;

namespace {

// A window holding one terminal view away from its top-left corner, so view and window
// coordinates differ; it records what reaches the remote.
struct Fixture {
    // Deletes the view, its child, when it is destroyed. As the first member that happens last,
    // after the controller and the model are gone.
    QWidget window;
    TerminalModel model{80, 24};
    TerminalController controller{&model};
    TerminalView *view = new TerminalView(&window);
    QByteArray sent;

    Fixture()
    {
        // Copies each chunk into sent, so a test sees one run of bytes however the model splits
        // its output.
        model.setOutputHandler([this](QByteArrayView b) { sent.append(b.data(), b.size()); });
        window.resize(900, 600);
        // The 30 and 40 here return in the expected caret and tap positions below; change them
        // together.
        view->setGeometry(30, 40, 800, 500);
        view->setTerminal(&model, &controller);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Keys sent to the window rather than to the view reach it through this focus.
        view->setFocus();
        sent.clear();
    }
    // Empties the buffer as it returns it, so a later check sees only newer bytes.
    QByteArray take() { return std::exchange(sent, {}); }
    // Uses the view's own padding and cell size, so the point holds for whatever font is in use.
    // The result is in view coordinates.
    QPoint cellCenter(int col, int row) const
    {
        const QSizeF cell = view->cellSize();
        return QPoint(int(view->padding().left() + (col + 0.5) * cell.width()),
                      int(view->padding().top() + (row + 0.5) * cell.height()));
    }
    // One pixel inside the left border of the column: as the end of a drag it leaves that column
    // out.
    QPoint cellEdge(int col, int row) const
    {
        const QSizeF cell = view->cellSize();
        return QPoint(int(view->padding().left() + col * cell.width() + 1),
                      int(view->padding().top() + (row + 0.5) * cell.height()));
    }
};

// Counts paint events and remembers the area of each.
class PaintProbe : public QObject {
public:
    // One region per paint event, in order of arrival, so the size is the number of paints.
    QList<QRegion> rects;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent *>(event)->region());
        // False lets the event go on to the view, so the probe does not change what is painted.
        return false;
    }
};

} // namespace

class TestTerminalView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyStagesInOrder_data();
    void keyStagesInOrder();
    void applicationShortcutsNeverRunFirst();
    void terminalKeys_data();
    void terminalKeys();
    void typedTextGoesThroughInsertCallback();
    void caretIsTheCursorCell();
    void inputMethodCommitsThroughInsertCallback();
    void dragSelectsAndReports();
    void clickDoesNotReport();
    void wheelScrollsHistory();
    void resizeReportsColumnsAndRows();
    void floodPaintsOncePerFrame();
    void smallChangeRepaintsSmallArea();
};

void TestTerminalView::keyStagesInOrder_data()
{
    // The hook is asked before the bound shortcut, and the shortcut before the terminal. Each row
    // makes one stage fewer take the key.
    QTest::addColumn<bool>("hookTakes");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QString>("winner");
    QTest::newRow("hook first") << true << true << QStringLiteral("hook");
    QTest::newRow("then the shortcut") << false << true << QStringLiteral("shortcut");
    QTest::newRow("then the terminal") << false << false << QStringLiteral("terminal");
}

void TestTerminalView::keyStagesInOrder()
{
    QFETCH(bool, hookTakes);
    QFETCH(bool, bound);
    QFETCH(QString, winner);
    Fixture f;
    QStringList seen;
    f.view->setKeyEventHook([&](QKeyEvent *event) {
        // Only key presses are noted, so other key events passed to the hook do not add entries.
        if (event->type() == QEvent::KeyPress)
            seen.append(QStringLiteral("hook"));
        return hookTakes;
    });
    if (bound) {
        // The one true flag stands for the Ctrl that the key click below holds.
        f.view->setShortcuts({TerminalShortcut{{Qt::Key_A, true, false, false}, [&] { seen.append(QStringLiteral("shortcut")); }}});
    }
    QTest::keyClick(f.view, Qt::Key_A, Qt::ControlModifier);
    // The terminal stage has no callback here; it shows itself by the byte it sends.
    if (!f.sent.isEmpty())
        seen.append(QStringLiteral("terminal"));
    // The stage that takes the key ends the chain, so the last entry names it, and the hook comes
    // first even when it declines.
    QCOMPARE(seen.last(), winner);
    QCOMPARE(seen.first(), QStringLiteral("hook"));
    // Ctrl+A is byte 1. When the hook or the shortcut wins, nothing may reach the remote.
    QCOMPARE(f.take(), winner == QLatin1String("terminal") ? QByteArray("\x01") : QByteArray());
}

void TestTerminalView::applicationShortcutsNeverRunFirst()
{
    Fixture f;
    int fired = 0;
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), &f.window);
    connect(shortcut, &QShortcut::activated, &f.window, [&] { ++fired; });
    int hooked = 0;
    f.view->setKeyEventHook([&](QKeyEvent *event) {
        // The condition adds 1 for a press of W and 0 for anything else, such as the press of Ctrl
        // itself.
        hooked += event->type() == QEvent::KeyPress && event->key() == Qt::Key_W;
        return false;
    });
    // Sent to the window, not the view, so the focus decides who receives it and the window's
    // shortcut is a real competitor.
    QTest::keyClick(f.window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(hooked, 1);
    QCOMPARE(fired, 0);
    // W is the 23rd letter, so Ctrl+W is 0x17. The key reached the program instead of running the
    // shortcut.
    QCOMPARE(f.take(), QByteArray("\x17"));
    // The same shortcut does fire where no terminal has the focus.
    auto *other = new QWidget(&f.window);
    other->setFocusPolicy(Qt::StrongFocus);
    other->show();
    // Taking the focus from the view is what lets the same key run the shortcut; the total then
    // rises from 0 to 1.
    other->setFocus();
    QTest::keyClick(f.window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(fired, 1);
}

void TestTerminalView::terminalKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("sent");
    // Ctrl with a letter sends its place in the alphabet: C is 3 and D is 4.
    QTest::newRow("ctrl+c") << int(Qt::Key_C) << int(Qt::ControlModifier) << QByteArray("\x03");
    QTest::newRow("ctrl+d") << int(Qt::Key_D) << int(Qt::ControlModifier) << QByteArray("\x04");
    // Alt puts an escape before the letter. The literal is split because b is a hex digit and
    // would otherwise be read as part of \x1b.
    QTest::newRow("alt+b") << int(Qt::Key_B) << int(Qt::AltModifier) << QByteArray("\x1b"
                                                                                   "b");
    QTest::newRow("enter") << int(Qt::Key_Return) << 0 << QByteArray("\r");
    // Qt would normally use Tab to move the focus; here it has to arrive as a byte.
    QTest::newRow("tab stays in the terminal") << int(Qt::Key_Tab) << 0 << QByteArray("\t");
    QTest::newRow("shift+tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << QByteArray("\x1b[Z");
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << QByteArray("\x7f");
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << QByteArray("\x1b");
    QTest::newRow("left") << int(Qt::Key_Left) << 0 << QByteArray("\x1b[D");
    // The 5 is 1 plus 4 for Ctrl, and plain Left carries no such number.
    QTest::newRow("ctrl+left") << int(Qt::Key_Left) << int(Qt::ControlModifier) << QByteArray("\x1b[1;5D");
    QTest::newRow("f2") << int(Qt::Key_F2) << 0 << QByteArray("\x1bOQ");
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 0 << QByteArray("\x1b[5~");
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QByteArray("\r");
    // A modifier pressed by itself must send nothing.
    QTest::newRow("shift alone") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << QByteArray();
}

void TestTerminalView::terminalKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, sent);
    Fixture f;
    QTest::keyClick(f.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.take(), sent);
}

void TestTerminalView::typedTextGoesThroughInsertCallback()
{
    Fixture f;
    QStringList inserted;
    // A value no key would send, so the check fails if the callback never runs.
    QByteArray sentBefore = "unset";
    f.view->setInsertCallback([&](const QString &text, const QRect &, const QRect &) {
        inserted.append(text);
        sentBefore = f.sent;
    });
    QTest::keyClicks(f.view, QStringLiteral("ls"));
    // One call for each typed character, not one for the whole text.
    QCOMPARE(inserted, (QStringList{QStringLiteral("l"), QStringLiteral("s")}));
    QCOMPARE(sentBefore, QByteArray("l")); // the callback ran before "s" reached the terminal
    QCOMPARE(f.take(), QByteArray("ls"));
    QTest::keyClick(f.view, Qt::Key_Space);
    QCOMPARE(inserted.last(), QStringLiteral(" "));
    QCOMPARE(f.take(), QByteArray(" "));
    // Keys with a terminal meaning do not count as inserted text.
    QTest::keyClick(f.view, Qt::Key_Return);
    // Still the l, the s and the space: Return was sent without a call to the callback.
    QCOMPARE(inserted.size(), 3);
}

void TestTerminalView::caretIsTheCursorCell()
{
    Fixture f;
    // Leaves the cursor on row 1, column 3, just after cde.
    f.model.write(QStringLiteral("ab\r\ncde"));
    QRect caret, global;
    f.view->setInsertCallback([&](const QString &, const QRect &c, const QRect &g) {
        caret = c;
        global = g;
    });
    // The callback runs before the key is sent, so the caret it gets is the cell where the x is
    // about to go.
    QTest::keyClick(f.view, Qt::Key_X);
    const QSizeF cell = f.view->cellSize();
    // 20 and 10 are the view's left and top padding.
    const QPoint topLeft(int(std::lround(20 + 3 * cell.width())), int(std::lround(10 + 1 * cell.height())));
    QCOMPARE(caret.topLeft(), topLeft);
    // The width is the distance between two rounded edges, not a rounded cell width. With cells
    // 8.4 wide the edges 45.2 and 53.6 become 45 and 54, so the caret is 9 wide although 8.4
    // rounds to 8.
    QCOMPARE(caret.width(), int(std::lround(20 + 4 * cell.width())) - topLeft.x());
    QCOMPARE(caret.height(), int(std::lround(10 + 2 * cell.height())) - topLeft.y());
    // The second rectangle is the same caret moved by the view's place in the window.
    QCOMPARE(global, caret.translated(30, 40));
    // The input method must be told the same rectangle that the view gives out itself. The cast
    // calls the method through QWidget, where it is public.
    QCOMPARE(static_cast<QWidget *>(f.view)->inputMethodQuery(Qt::ImCursorRectangle).toRect(), f.view->caretRect());
}

void TestTerminalView::inputMethodCommitsThroughInsertCallback()
{
    Fixture f;
    QString inserted;
    f.view->setInsertCallback([&](const QString &text, const QRect &, const QRect &) { inserted = text; });
    // Text still being composed: until it is committed nothing may go to the remote.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(f.view, &preedit);
    QCOMPARE(f.take(), QByteArray());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(f.view, &commit);
    QCOMPARE(inserted, QStringLiteral("你"));
    // The committed character takes the same way as typed text and leaves as its three UTF-8
    // bytes.
    QCOMPARE(f.take(), QByteArray("\xe4\xbd\xa0"));
}

void TestTerminalView::dragSelectsAndReports()
{
    Fixture f;
    f.model.write(QStringLiteral("hello world\r\nsecond line"));
    QStringList reported;
    f.view->setSelectedTextCallback([&](const QString &text) { reported.append(text); });
    int taps = 0;
    f.view->setPrimaryTapUpHook([&](const QPoint &) { ++taps; });
    // Column 6 is the w of world. The drag ends at the edge of column 6 on the next row, which
    // takes in columns 0 to 5, the word second.
    QTest::mousePress(f.view, Qt::LeftButton, {}, f.cellEdge(6, 0));
    QTest::mouseMove(f.view, f.cellEdge(8, 0));
    QTest::mouseMove(f.view, f.cellEdge(6, 1));
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, f.cellEdge(6, 1));
    // Two moves but a single report, with the rows joined by a plain line feed.
    QCOMPARE(reported, QStringList{QStringLiteral("world\nsecond")});
    QCOMPARE(f.controller.selectedText(), QStringLiteral("world\nsecond"));
    // A drag that selected text must not count as a tap too.
    QCOMPARE(taps, 0);
}

void TestTerminalView::clickDoesNotReport()
{
    Fixture f;
    f.model.write(QStringLiteral("hello world"));
    // Selects hello beforehand, so the click has something to clear; clearing it must not be
    // reported as a selection.
    f.controller.setSelection({{0, 0}, {0, 5}});
    int reported = 0;
    f.view->setSelectedTextCallback([&](const QString &) { ++reported; });
    QPoint tapped;
    f.view->setPrimaryTapUpHook([&](const QPoint &p) { tapped = p; });
    QTest::mouseClick(f.view, Qt::LeftButton, {}, f.cellCenter(2, 0));
    QCOMPARE(reported, 0);
    QVERIFY(!f.controller.hasSelection());
    // The click was given in view coordinates, and the hook gets it shifted by the view's offset
    // in the window.
    QCOMPARE(tapped, f.cellCenter(2, 0) + QPoint(30, 40));
    QPoint secondary;
    f.view->setSecondaryTapDownHook([&](const QPoint &p) { secondary = p; });
    // No release follows: the secondary hook has to run on the press.
    QTest::mousePress(f.view, Qt::RightButton, {}, f.cellCenter(1, 1));
    QCOMPARE(secondary, f.cellCenter(1, 1) + QPoint(30, 40));
}

void TestTerminalView::wheelScrollsHistory()
{
    Fixture f;
    for (int i = 0; i < 100; ++i)
        f.model.write(QStringLiteral("line %1\r\n").arg(i));
    QWheelEvent up(QPointF(100, 100), f.view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.view, &up);
    // One notch of 120 scrolls three lines.
    QCOMPARE(f.view->scrollOffset(), 3);
    // New output keeps the view on the lines being read.
    f.model.write(QStringLiteral("more\r\n"));
    // The offset counts lines up from the bottom, so one new line raises it from 3 to 4. The view
    // may catch up later than the write, hence the retrying comparison.
    QTRY_COMPARE(f.view->scrollOffset(), 4);
    // The point lies just inside the padding, in the top left cell. With 24 rows there are now 102
    // lines, so the top one is 102 - 24 - 4 = 74.
    QCOMPARE(f.view->positionAt(QPoint(25, 15)).line, f.model.lineCount() - f.model.rows() - 4);
    // A hundred notches ask for 300 lines, more than the history holds, and the offset has to stop
    // at its end.
    for (int i = 0; i < 100; ++i)
        QCoreApplication::sendEvent(f.view, &up);
    QCOMPARE(f.view->scrollOffset(), f.model.historySize());
    QTest::keyClick(f.view, Qt::Key_X);
    // Typing jumps from the oldest line back to the bottom.
    QCOMPARE(f.view->scrollOffset(), 0);
}

void TestTerminalView::resizeReportsColumnsAndRows()
{
    Fixture f;
    QSignalSpy resized(f.view, &TerminalView::terminalResized);
    QList<QList<int>> reported;
    // The last two arguments are ignored; columns and rows are what is compared.
    f.model.setResizeHandler([&](int c, int r, int, int) { reported.append({c, r}); });
    f.view->resize(400, 300);
    const QSize grid = f.view->gridSizeFor(QSize(400, 300));
    // 28 and 20 are the padding on both sides, taken off first. The cast drops a cell that fits
    // only in part.
    QCOMPARE(grid.width(), int((400 - 28) / f.view->cellSize().width()));
    QCOMPARE(grid.height(), int((300 - 20) / f.view->cellSize().height()));
    // One resize gives one signal and one call to the model's handler, both with the same grid.
    QCOMPARE(resized.count(), 1);
    QCOMPARE(resized.first(), (QVariantList{grid.width(), grid.height()}));
    QCOMPARE(reported, (QList<QList<int>>{{grid.width(), grid.height()}}));
    QCOMPARE(f.model.cols(), grid.width());
    QCOMPARE(f.model.rows(), grid.height());
    // A larger font fits fewer cells.
    TerminalTextStyle style = f.view->textStyle();
    style.fontSize = 24;
    f.view->setTextStyle(style);
    // A style change runs through the same path as a resize, with the view's size unchanged.
    QCOMPARE(resized.count(), 2);
    QVERIFY(f.model.cols() < grid.width());
}

void TestTerminalView::floodPaintsOncePerFrame()
{
    Fixture f;
    // The first picture's frame has come and its paint, queued then, has run.
    QTRY_VERIFY(!f.view->framePending());
    QVERIFY(test::passLoopTurns());
    PaintProbe probe;
    // Installed after the first picture has been painted, so that paint is not counted.
    f.view->installEventFilter(&probe);
    QElapsedTimer clock;
    clock.start();
    // The loop never returns to the event loop, so no paint can run between the writes and they
    // pile up for one frame.
    for (int i = 0; i < 2000; ++i)
        f.model.write(QStringLiteral("flood %1\r\n").arg(i));
    QTRY_VERIFY(!probe.rects.isEmpty());
    // A second paint would come from the view's frame timer: real time passes for it.
    QTest::qWait(40);
    // The most paints the time allows at 16 ms each: 48 ms gives 48 / 16 + 1 = 4.
    const qint64 frames = clock.elapsed() / 16 + 1;
    QVERIFY2(probe.rects.size() <= frames, qPrintable(QString::number(probe.rects.size())));
    QCOMPARE(probe.rects.size(), 1); // all of it was written before the first frame
}

void TestTerminalView::smallChangeRepaintsSmallArea()
{
    Fixture f;
    // The first picture's frame has come and its paint, queued then, has run.
    QTRY_VERIFY(!f.view->framePending());
    QVERIFY(test::passLoopTurns());
    PaintProbe probe;
    f.view->installEventFilter(&probe);
    // The sequence counts from 1, so the x lands in column 5, row 5 as cellCenter counts.
    f.model.write(QStringLiteral("\x1b[6;6Hx"));
    QTRY_VERIFY(!probe.rects.isEmpty());
    const QRegion painted = probe.rects.first();
    // The changed cell has to be in the first paint, while a cell two rows above and one 25
    // columns to the right must stay out. A repaint of the whole view or the full row would fail
    // here.
    QVERIFY(painted.contains(f.cellCenter(5, 5)));
    QVERIFY(!painted.contains(f.cellCenter(5, 3)));
    QVERIFY(!painted.contains(f.cellCenter(30, 5)));
}

QTEST_MAIN(TestTerminalView)
#include "tst_terminalview.moc"
