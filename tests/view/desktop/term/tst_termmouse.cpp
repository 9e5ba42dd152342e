/*
 * Checks what a remote program makes of the pointer when Qt mouse and wheel events are sent to a
 * TerminalView whose shell runs over SSH. Each test opens a fresh tab through openShown(), types a
 * command, waits until the terminal model shows the state that command sets, and only then sends
 * events at chosen cells. The outcome is read back from the terminal's text. One sshd is started
 * for the whole class, while the fixture is started and stopped around each test.
 */
#include "TermTestFixture.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QFile>
#include <QStandardPaths>
#include <QWheelEvent>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Column and row count from 0, while mouse reports count from 1, so cell (4, 2) is reported as
// 5;3. The half cell keeps the point off the borders: with cells of 10 by 20 pixels and no
// padding, (4, 2) gives (45, 50).
QPoint cellCentre(const TerminalView &view, int col, int row)
{
    const QSizeF size = view.cellSize();
    return QPoint(int(view.padding().left() + (col + 0.5) * size.width()),
                  int(view.padding().top() + (row + 0.5) * size.height()));
}

// The angle is in eighths of a degree: 120 is one notch up, -120 one notch down.
void sendWheel(TerminalView &view, QPoint at, int angle)
{
    QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &event);
}

void sendMove(TerminalView &view, QPoint to, Qt::MouseButtons buttons)
{
    QMouseEvent event(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
}

QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

// The pointer over a tab whose remote program reads the mouse: a shell line that turns
// the tracking on and prints, as hexadecimal, every byte it reads; then vim and less.
class TestTermMouse : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;

    // A tab with its view in the window, at the prompt.
    struct Shown {
        // Declared before the view, so it is destroyed after it: the view is given this model's
        // terminal.
        std::shared_ptr<TermModel> model;
        std::unique_ptr<TerminalView> view;
    };
    // A null model is the sign of failure, also when the tab did open but its window or prompt did
    // not appear in time; callers must check it before using the view.
    Shown openShown()
    {
        Shown shown;
        shown.model = fixture.open(fixture.addHost(peer));
        if (!shown.model)
            return shown;
        shown.view = std::make_unique<TerminalView>(fixture.window);
        shown.view->resize(800, 480);
        shown.view->setTerminal(shown.model->terminal(), shown.model->terminalController());
        shown.view->show();
        if (!QTest::qWaitForWindowExposed(shown.view.get()) || !waitForPrompt(*shown.model))
            shown.model.reset();
        return shown;
    }
    QString screen(const TermModel &model) const { return terminalLines(model).join(u'\n'); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    }
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    void programReadsXtermReports_data()
    {
        QTest::addColumn<QByteArray>("modes");
        // A default report is ESC [ M and three bytes, each its value plus 32: button, column,
        // row. So the press is a space (0), % (5) and # (3); a release is button 3 (#) and wheel
        // up is 64 (`).
        QTest::addColumn<QByteArray>("expected");
        // Pointer to column 5, row 3; left press; move to column 6; release; wheel up.
        QTest::newRow("1000 default") << QByteArray("1000") << QByteArray("\x1b[M %#\x1b[M#&#\x1b[M`&#");
        // 1002 adds the drag: left button 0 plus 32 for motion, sent as 64, @.
        QTest::newRow("1002 default") << QByteArray("1002") << QByteArray("\x1b[M %#\x1b[M@&#\x1b[M#&#\x1b[M`&#");
        // 1003 also reports the hover: no button (3) plus motion (32) plus the offset 32 is 67, C.
        QTest::newRow("1003 default") << QByteArray("1003")
                                      << QByteArray("\x1b[MC%#\x1b[M %#\x1b[M@&#\x1b[M#&#\x1b[M`&#");
        // With 1006 the numbers are decimal and without offset, and a release keeps its button and
        // ends in m instead of M.
        QTest::newRow("1000 sgr") << QByteArray("1000;1006") << QByteArray("\x1b[<0;5;3M\x1b[<0;6;3m\x1b[<64;6;3M");
        QTest::newRow("1002 sgr") << QByteArray("1002;1006")
                                  << QByteArray("\x1b[<0;5;3M\x1b[<32;6;3M\x1b[<0;6;3m\x1b[<64;6;3M");
        QTest::newRow("1003 sgr") << QByteArray("1003;1006")
                                  << QByteArray("\x1b[<35;5;3M\x1b[<0;5;3M\x1b[<32;6;3M\x1b[<0;6;3m\x1b[<64;6;3M");
    }

    void programReadsXtermReports()
    {
        QFETCH(QByteArray, modes);
        QFETCH(QByteArray, expected);
        Shown shown = openShown();
        QVERIFY(shown.model);
        TerminalModel &terminal = *shown.model->terminal();
        TerminalView &view = *shown.view;
        // Clear first, so the probe's rows are at the top of a quiet screen; the probe
        // reads exactly as many bytes as the reports make, so it ends by itself.
        const QString set = QStringLiteral("\\033[?") + QString::fromLatin1(modes).replace(u';', QStringLiteral("h\\033[?")) + u'h';
        // Every h becomes l, which works because the mode numbers and escapes hold no other h.
        const QString unset = QString(set).replace(u'h', u'l');
        // Raw mode without echo hands the bytes to head at once and keeps them off the screen. The
        // shell joins HE''X: into HEX:, so the echoed command line cannot be taken for the result.
        typeLine(*shown.model, QStringLiteral("clear; printf '") + set + QStringLiteral("'; stty raw -echo; head -c ")
                                   + QString::number(expected.size())
                                   + QStringLiteral(" | od -An -tx1 -v | tr -d ' \\n' | sed 's/^/HE''X:/'; ")
                                   + QStringLiteral("stty sane; printf '") + unset + QStringLiteral("\\nDONE\\n'"));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.mouseTracking() != TerminalModel::MouseTracking::None, SshTimeoutMs);
        // Reported only under 1003, so it must add nothing to the bytes of the other modes.
        sendMove(view, cellCentre(view, 4, 2), Qt::NoButton);
        QTest::mousePress(&view, Qt::LeftButton, {}, cellCentre(view, 4, 2));
        sendMove(view, cellCentre(view, 5, 2), Qt::LeftButton);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, cellCentre(view, 5, 2));
        sendWheel(view, cellCentre(view, 5, 2), 120);
        // The hex line is longer than a row: the buffer's text has the rows it wraps over joined.
        const QString line = QStringLiteral("HEX:") + hexOf(expected);
        QVERIFY2(QTest::qWaitFor([&] { return terminal.bufferText().contains(line); }, SshTimeoutMs),
                 qPrintable(line + u'\n' + terminal.bufferText()));
        // Tracking is switched off after head has got its full count, so this also shows that the
        // command ran to its end.
        QTRY_COMPARE_WITH_TIMEOUT(terminal.mouseTracking(), TerminalModel::MouseTracking::None, SshTimeoutMs);
    }

    void vimTakesTheClickAndTheWheel()
    {
        const QString vim = QStandardPaths::findExecutable(QStringLiteral("vim"));
        if (vim.isEmpty())
            QSKIP("vim is not installed");
        const QString file = peer.scratchDir() + QStringLiteral("/lines.txt");
        QFile lines(file);
        QVERIFY(lines.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 200; ++i)
            lines.write("line " + QByteArray::number(i) + " of the file\n");
        lines.close();
        Shown shown = openShown();
        QVERIFY(shown.model);
        TerminalView &view = *shown.view;
        // No vimrc and no viminfo, so the user's own settings cannot change how the mouse acts.
        typeLine(*shown.model, QStringLiteral("vim -u NONE -i NONE -N -c 'set mouse=a' '") + file + u'\'');
        QTRY_VERIFY_WITH_TIMEOUT(shown.model->terminal()->isAltScreen()
                                     && shown.model->terminal()->mouseTracking() != TerminalModel::MouseTracking::None,
                                 SshTimeoutMs);
        QVERIFY(QTest::qWaitFor([&] { return screen(*shown.model).contains(QStringLiteral("line 5 of")); },
                                SshTimeoutMs));
        // A click on the 8th character of the 5th row puts vim's cursor there.
        QTest::mouseClick(&view, Qt::LeftButton, {}, cellCentre(view, 7, 4));
        shown.model->terminal()->textInput(QStringLiteral(":echo 'AT' line('.') col('.')\r"));
        QVERIFY2(QTest::qWaitFor([&] { return screen(*shown.model).contains(QStringLiteral("AT 5 8")); }, SshTimeoutMs),
                 qPrintable(screen(*shown.model)));
        // The wheel scrolls vim's window down.
        for (int i = 0; i < 3; ++i)
            sendWheel(view, cellCentre(view, 7, 4), -120);
        shown.model->terminal()->textInput(QStringLiteral(":echo 'TOP' line('w0')\r"));
        // Text after TOP that is not a number converts to 0 and the wait goes on. Any first line
        // past 1 will do, so the test does not depend on vim's scroll step.
        QVERIFY2(QTest::qWaitFor([&] {
                     const QString text = screen(*shown.model);
                     const qsizetype at = text.indexOf(QStringLiteral("TOP "));
                     return at >= 0 && text.mid(at + 4).section(u'\n', 0, 0).toInt() > 1;
                 },
                                 SshTimeoutMs),
                 qPrintable(screen(*shown.model)));
        shown.model->terminal()->textInput(QStringLiteral(":qa!\r"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.model->terminal()->isAltScreen(), SshTimeoutMs);
    }

    void lessScrollsByTheWheel()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("less")).isEmpty())
            QSKIP("less is not installed");
        const QString file = peer.scratchDir() + QStringLiteral("/pages.txt");
        QFile lines(file);
        QVERIFY(lines.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 300; ++i)
            lines.write("row " + QByteArray::number(i) + "\n");
        lines.close();
        Shown shown = openShown();
        QVERIFY(shown.model);
        TerminalModel &terminal = *shown.model->terminal();
        // less tracks no mouse: in its full screen the wheel becomes cursor keys.
        typeLine(*shown.model, QStringLiteral("LESS= less '") + file + u'\'');
        const auto firstRowIs = [&](const char *text) {
            return terminal.isAltScreen() && terminal.lineText(0).text.trimmed() == QLatin1String(text);
        };
        QTRY_VERIFY_WITH_TIMEOUT(firstRowIs("row 1"), SshTimeoutMs);
        QCOMPARE(terminal.mouseTracking(), TerminalModel::MouseTracking::None);
        sendWheel(*shown.view, cellCentre(*shown.view, 3, 3), -120);
        // One notch moves three rows, from row 1 to row 4; the notch up must bring back exactly
        // the same three.
        QTRY_COMPARE_WITH_TIMEOUT(terminal.lineText(0).text.trimmed(), QStringLiteral("row 4"), SshTimeoutMs);
        sendWheel(*shown.view, cellCentre(*shown.view, 3, 3), 120);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.lineText(0).text.trimmed(), QStringLiteral("row 1"), SshTimeoutMs);
        terminal.textInput(QStringLiteral("q"));
        QTRY_VERIFY_WITH_TIMEOUT(!terminal.isAltScreen(), SshTimeoutMs);
    }
};

QTEST_MAIN(TestTermMouse)
#include "tst_termmouse.moc"
