/*
 * Drives a real TerminalView with mouse, wheel and key events and checks whether each reaches the
 * remote program or stays with the view. The fixture joins view, controller and model and collects
 * the bytes the model sends out. A test first writes escape sequences to the model to set the
 * mode, then sends events to the view, then compares the collected bytes, the selection or the
 * scroll offset. Because take() empties the buffer, the order of events and checks matters.
 */
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavrix;

namespace {

// One terminal view in a window, with what reaches the remote recorded.
struct MouseFixture {
    // Owns the view as its Qt parent. Declared first, it is destroyed last, so the view is deleted
    // after the controller and the model.
    QWidget window;
    TerminalModel model{80, 24};
    // Built from the model's address, so the model has to stay declared above it.
    TerminalController controller{&model};
    TerminalView *view = new TerminalView(&window);
    // What the model has sent since the last take().
    QByteArray sent;

    MouseFixture()
    {
        // The handler captures this and copies the bytes, so they can be compared after the call
        // has ended.
        model.setOutputHandler([this](QByteArrayView b) { sent.append(b.data(), b.size()); });
        window.resize(900, 600);
        view->setGeometry(0, 0, 800, 500);
        view->setTerminal(&model, &controller);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Drops anything sent while the view was set up and shown, so the first take() holds the
        // test's own output.
        sent.clear();
    }
    // Returns the collected bytes and leaves the buffer empty, so each comparison covers just the
    // events since the one before.
    QByteArray take() { return std::exchange(sent, {}); }
    // A point one pixel inside the left border of a cell, halfway down its row. Selection tests
    // use it because a drag ending there stops before that column.
    QPoint edge(int col, int row) const
    {
        const QSizeF size = view->cellSize();
        return QPoint(int(view->padding().left() + col * size.width() + 1),
                      int(view->padding().top() + (row + 0.5) * size.height()));
    }
    // The middle of a cell, with column and row counted from 0: cell(4, 2) is column 5, row 3 in a
    // mouse report.
    QPoint cell(int col, int row) const
    {
        const QSizeF size = view->cellSize();
        return QPoint(int(view->padding().left() + (col + 0.5) * size.width()),
                      int(view->padding().top() + (row + 0.5) * size.height()));
    }
    // One notch is an angle of 120, positive for up. The event is delivered synchronously, so its
    // effect can be checked on the next line.
    void wheel(int angle, Qt::KeyboardModifiers modifiers = {}, QPoint at = {100, 100})
    {
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &event);
    }
    // Built by hand because QTest::mouseMove takes neither held buttons nor modifiers. A move has
    // no button of its own, hence Qt::NoButton before the held ones.
    void move(QPoint to, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent event(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, buttons, modifiers);
        QCoreApplication::sendEvent(view, &event);
    }
};

} // namespace

class TestTerminalMouse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportsAsXtermDoes_data();
    void reportsAsXtermDoes();
    void shiftSelectsWhileTracked();
    void wheelWithoutTrackingInFullScreenSendsCursorKeys();
    void wheelOnTheMainScreenScrollsHistory();
    void shiftPageKeysScrollTheHistory();
    void doubleClickSelectsAWord_data();
    void doubleClickSelectsAWord();
    void tripleClickSelectsALine();
};

void TestTerminalMouse::reportsAsXtermDoes_data()
{
    // What xterm sends when the pointer comes to column 5, row 3 (counted from 1), the
    // left button goes down there, the pointer moves to column 6 with it held and the
    // button comes up, and then the wheel turns one notch up and one down.
    QTest::addColumn<QByteArray>("modes");
    // The default encoding writes button, column and row as one character each, offset by 32. In
    // the press, space is 32 for button 0, % is 37 for column 5 and # is 35 for row 3. Motion adds
    // 32 to the button, so a left drag is 32 + 32 = 64, an @, and a hover with no button is 3 + 32
    // + 32 = 67, a C.
    QTest::addColumn<QByteArray>("hover");
    QTest::addColumn<QByteArray>("press");
    QTest::addColumn<QByteArray>("drag");
    QTest::addColumn<QByteArray>("release");
    QTest::addColumn<QByteArray>("wheel");
    // Mode 1000 reports buttons and the wheel but no motion, so hover and drag stay empty. The
    // release has # for button 3, which does not tell which button came up.
    QTest::newRow("1000 default") << QByteArray("\x1b[?1000h") << QByteArray() << QByteArray("\x1b[M %#")
                                  << QByteArray() << QByteArray("\x1b[M#&#")
                                  << QByteArray("\x1b[M`&#\x1b[Ma&#");
    // Mode 1002 adds motion while a button is held; hover stays silent.
    QTest::newRow("1002 default") << QByteArray("\x1b[?1002h") << QByteArray() << QByteArray("\x1b[M %#")
                                  << QByteArray("\x1b[M@&#") << QByteArray("\x1b[M#&#")
                                  << QByteArray("\x1b[M`&#\x1b[Ma&#");
    // Mode 1003 adds motion with no button held, so it is the mode with a hover report.
    QTest::newRow("1003 default") << QByteArray("\x1b[?1003h") << QByteArray("\x1b[MC%#") << QByteArray("\x1b[M %#")
                                  << QByteArray("\x1b[M@&#") << QByteArray("\x1b[M#&#")
                                  << QByteArray("\x1b[M`&#\x1b[Ma&#");
    // With 1006 the numbers are decimal without the offset, and a final m instead of M marks the
    // release, which can therefore keep the real button number 0.
    QTest::newRow("1000 sgr") << QByteArray("\x1b[?1000h\x1b[?1006h") << QByteArray() << QByteArray("\x1b[<0;5;3M")
                              << QByteArray() << QByteArray("\x1b[<0;6;3m") << QByteArray("\x1b[<64;6;3M\x1b[<65;6;3M");
    QTest::newRow("1002 sgr") << QByteArray("\x1b[?1002h\x1b[?1006h") << QByteArray() << QByteArray("\x1b[<0;5;3M")
                              << QByteArray("\x1b[<32;6;3M") << QByteArray("\x1b[<0;6;3m")
                              << QByteArray("\x1b[<64;6;3M\x1b[<65;6;3M");
    QTest::newRow("1003 sgr") << QByteArray("\x1b[?1003h\x1b[?1006h") << QByteArray("\x1b[<35;5;3M")
                              << QByteArray("\x1b[<0;5;3M") << QByteArray("\x1b[<32;6;3M") << QByteArray("\x1b[<0;6;3m")
                              << QByteArray("\x1b[<64;6;3M\x1b[<65;6;3M");
}

void TestTerminalMouse::reportsAsXtermDoes()
{
    QFETCH(QByteArray, modes);
    QFETCH(QByteArray, hover);
    QFETCH(QByteArray, press);
    QFETCH(QByteArray, drag);
    QFETCH(QByteArray, release);
    QFETCH(QByteArray, wheel);
    MouseFixture f;
    f.model.write(QByteArrayView(modes));
    // Qt delivers moves without a held button only when the widget tracks the mouse, so tracking
    // must be on exactly in the rows that expect a hover report.
    QCOMPARE(f.view->hasMouseTracking(), !hover.isEmpty());
    f.move(f.cell(4, 2), Qt::NoButton);
    QCOMPARE(f.take(), hover);
    QTest::mousePress(f.view, Qt::LeftButton, {}, f.cell(4, 2));
    QCOMPARE(f.take(), press);
    f.move(f.cell(5, 2), Qt::LeftButton);
    QCOMPARE(f.take(), drag);
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, f.cell(5, 2));
    QCOMPARE(f.take(), release); // where the button came up, as xterm has it
    // The drag went to the program, so it must not have started a selection in the view as well.
    QVERIFY(!f.controller.hasSelection());
    // Both notches are sent before one take(), so the expected value holds the up report, button
    // 64, followed by the down report, button 65.
    f.wheel(120, {}, f.cell(5, 2));
    f.wheel(-120, {}, f.cell(5, 2));
    QCOMPARE(f.take(), wheel);
    QCOMPARE(f.view->scrollOffset(), 0);
    // Switched off again, the pointer is the view's own.
    f.model.write(QByteArrayView(QByteArray(modes).replace('h', 'l')));
    // Replacing h with l turned each mode's set sequence into its reset, so the same click now
    // sends nothing.
    QTest::mouseClick(f.view, Qt::LeftButton, {}, f.cell(4, 2));
    QCOMPARE(f.take(), QByteArray());
    QVERIFY(!f.view->hasMouseTracking());
}

void TestTerminalMouse::shiftSelectsWhileTracked()
{
    MouseFixture f;
    f.model.write(QStringLiteral("hello world\x1b[?1002h\x1b[?1006h"));
    // Shift keeps the press in the view although mode 1002 is on. From the edge of column 0 to the
    // edge of column 4 the drag covers columns 0 to 3, which is hell without the o.
    QTest::mousePress(f.view, Qt::LeftButton, Qt::ShiftModifier, f.edge(0, 0));
    f.move(f.edge(3, 0), Qt::LeftButton, Qt::ShiftModifier);
    f.move(f.edge(4, 0), Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::ShiftModifier, f.edge(4, 0));
    QCOMPARE(f.take(), QByteArray());
    QCOMPARE(f.controller.selectedText(), QStringLiteral("hell"));
    // A press that went to the program has its release go there, Shift or not.
    QTest::mousePress(f.view, Qt::RightButton, {}, f.cell(1, 0));
    QTest::mouseRelease(f.view, Qt::RightButton, Qt::ShiftModifier, f.cell(1, 0));
    // Right is button 2 at column 2, row 1. The release keeps the plain 2, with no Shift bit
    // added, and must reach the program or it would see the button as still held.
    QCOMPARE(f.take(), QByteArray("\x1b[<2;2;1M\x1b[<2;2;1m"));
    // Ctrl and Alt travel with the report.
    QTest::mousePress(f.view, Qt::LeftButton, Qt::ControlModifier, f.cell(1, 0));
    // Ctrl adds 16 to the left button's 0.
    QCOMPARE(f.take(), QByteArray("\x1b[<16;2;1M"));
}

void TestTerminalMouse::wheelWithoutTrackingInFullScreenSendsCursorKeys()
{
    MouseFixture f;
    // Switches to the alternate screen, where the wheel is turned into cursor keys.
    f.model.write(QStringLiteral("\x1b[?1049h"));
    f.wheel(120);
    // One notch sends the Up key three times, the same step as three lines of scrolling on the
    // main screen.
    QCOMPARE(f.take(), QByteArray("\x1b[A\x1b[A\x1b[A"));
    // In application cursor mode, as less and vim set it, the keys follow the mode.
    f.model.write(QStringLiteral("\x1b[?1h"));
    f.wheel(-120);
    QCOMPARE(f.take(), QByteArray("\x1bOB\x1bOB\x1bOB"));
    // Half a notch waits for the other half.
    f.wheel(60);
    // 60 of the 120 needed is kept, not rounded to a key press; the second 60 completes the notch
    // and gives three keys.
    QCOMPARE(f.take(), QByteArray());
    f.wheel(60);
    QCOMPARE(f.take(), QByteArray("\x1bOA\x1bOA\x1bOA"));
}

void TestTerminalMouse::wheelOnTheMainScreenScrollsHistory()
{
    MouseFixture f;
    // Sixty lines overflow the screen, so there is history to scroll into.
    for (int i = 0; i < 60; ++i)
        f.model.write(QStringLiteral("line %1\r\n").arg(i));
    f.wheel(120);
    QCOMPARE(f.view->scrollOffset(), 3);
    QCOMPARE(f.take(), QByteArray());
    // Scrolled back, the pointer reads the history even while the program tracks.
    f.model.write(QStringLiteral("\x1b[?1000h"));
    f.wheel(120);
    // The view was already three lines back, so the notch adds three more and sends no report,
    // unlike a notch at offset 0 with the same mode.
    QCOMPARE(f.view->scrollOffset(), 6);
    QCOMPARE(f.take(), QByteArray());
}

void TestTerminalMouse::shiftPageKeysScrollTheHistory()
{
    MouseFixture f;
    for (int i = 0; i < 100; ++i)
        f.model.write(QStringLiteral("line %1\r\n").arg(i));
    // A page is one row less than the screen, so one line stays in sight across a page step. Rows
    // are read from the model because the view may have resized it.
    const int page = f.model.rows() - 1;
    QTest::keyClick(f.view, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(f.view->scrollOffset(), page);
    QTest::keyClick(f.view, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(f.view->scrollOffset(), 2 * page);
    QTest::keyClick(f.view, Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(f.view->scrollOffset(), page);
    // More pages than there is history: the offset stops at the oldest line. With 24 rows there
    // are 101 lines and 77 of history, and 23 + 10 * 23 = 253 ends at 77.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(f.view, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(f.view->scrollOffset(), f.model.historySize());
    QCOMPARE(f.take(), QByteArray());
    // Typing brings the view back to the prompt.
    QTest::keyClick(f.view, Qt::Key_L);
    QCOMPARE(f.view->scrollOffset(), 0);
    QCOMPARE(f.take(), QByteArray("l"));
    // PageUp alone is the program's.
    QTest::keyClick(f.view, Qt::Key_PageUp);
    QCOMPARE(f.take(), QByteArray("\x1b[5~"));
    QCOMPARE(f.view->scrollOffset(), 0);
}

void TestTerminalMouse::doubleClickSelectsAWord_data()
{
    QTest::addColumn<QString>("line");
    // The cell clicked, counted from 0 in columns rather than characters, which differ after wide
    // text.
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("word");
    QTest::newRow("a word") << QStringLiteral("ls -la /var/log") << 1 << QStringLiteral("ls");
    QTest::newRow("a path") << QStringLiteral("cat /etc/ssh/sshd_config.d/x.conf now") << 10
                            << QStringLiteral("/etc/ssh/sshd_config.d/x.conf");
    // Punctuation inside the address belongs to the word, but the comma after #top does not.
    QTest::newRow("an address") << QStringLiteral("see https://example.org:8080/a?b=c&d=%20#top, ok") << 12
                                << QStringLiteral("https://example.org:8080/a?b=c&d=%20#top");
    QTest::newRow("user and host") << QStringLiteral("[root@web-01 ~]#") << 4 << QStringLiteral("root@web-01");
    // Each Chinese character fills two columns: the first two take 0 to 3, the space 4, so column
    // 5 is the left half of 汉.
    QTest::newRow("chinese") << QStringLiteral("文件 汉字名.txt 在这") << 5 << QStringLiteral("汉字名.txt");
    QTest::newRow("a punctuation mark alone") << QStringLiteral("a, b") << 1 << QStringLiteral(",");
    QTest::newRow("nothing on a blank") << QStringLiteral("a    b") << 3 << QString();
}

void TestTerminalMouse::doubleClickSelectsAWord()
{
    QFETCH(QString, line);
    QFETCH(int, col);
    QFETCH(QString, word);
    MouseFixture f;
    f.model.write(QStringView(line));
    QStringList copied;
    f.view->setSelectedTextCallback([&](const QString &text) { copied.append(text); });
    QTest::mouseDClick(f.view, Qt::LeftButton, {}, f.cell(col, 0));
    QCOMPARE(f.controller.selectedText(), word);
    // The word must be reported exactly once, and a click on a blank must not call the callback at
    // all.
    QCOMPARE(copied, word.isEmpty() ? QStringList() : QStringList{word});
    QCOMPARE(f.take(), QByteArray());
}

void TestTerminalMouse::tripleClickSelectsALine()
{
    MouseFixture f;
    // A line the terminal wrapped over two rows is one line to a triple click.
    const int cols = f.model.cols();
    // Five characters plus cols + 10 is 15 more than a row holds, so the text fills row 1 and runs
    // on into row 2.
    const QString wrapped = QStringLiteral("echo ") + QString(cols + 10, u'x');
    f.model.write(QString(QStringLiteral("first line\r\n") + wrapped + QStringLiteral("\r\nlast")));
    QStringList copied;
    f.view->setSelectedTextCallback([&](const QString &text) { copied.append(text); });
    // A triple click is a double click followed quickly by a press at the same spot. The spot is
    // on the continuation row, so the selection has to reach back to row 1.
    QTest::mouseDClick(f.view, Qt::LeftButton, {}, f.cell(2, 2));
    QTest::mousePress(f.view, Qt::LeftButton, {}, f.cell(2, 2));
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, f.cell(2, 2));
    QCOMPARE(f.controller.selectedText(), wrapped);
    // Only the last report is compared, since the double click may already have reported a word.
    QCOMPARE(copied.last(), wrapped);
    // A double click on a word across the wrap takes all of it.
    QTest::mouseDClick(f.view, Qt::LeftButton, {}, f.cell(cols - 1, 1));
    QCOMPARE(f.controller.selectedText(), QString(cols + 10, u'x'));
}

QTEST_MAIN(TestTerminalMouse)
#include "tst_terminalmouse.moc"
