#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavrix;

namespace {

// Records everything the model sends towards the remote.
struct Wire {
    QByteArray bytes;
    void attach(TerminalModel &model)
    {
        model.setOutputHandler([this](QByteArrayView b) { bytes.append(b.data(), b.size()); });
    }
    QByteArray take() { return std::exchange(bytes, {}); }
};

QString screenLine(const TerminalModel &model, int row)
{
    return model.lineText(model.historySize() + row).text;
}

} // namespace

class TestTerminalModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsAtMostMaxLines();
    void takesOneWriteOfMegabytes();
    void bracketedPaste_data();
    void bracketedPaste();
    void answersQueries_data();
    void answersQueries();
    void wideCharactersMapToTheirCells();
    void overlaySurvivesScrollingIntoHistory();
    void overlayDroppedWhereRewritten();
    void overlayMovesWithInsertedLines();
    void selectionStaysOnItsText();
    void selectionEndsWhenItsTextIsDropped();
    void splitWritesJoin_data();
    void splitWritesJoin();
    void keys_data();
    void keys();
    void clearHomesTheCursor();
    void setCursorMovesIt();
    void rangeTextFillsGapsAndTrimsEnds();
    void resizeReportsAndKeepsTheCap();
    void resizeBringsHistoryBack();
    void altScreenHasNoHistory();
    void damageCollectsChangedCells();
    void staysOnScreenAfterResize_data();
    void staysOnScreenAfterResize();
    void dropsC1Controls();
    void libvtermTrapsAreDefused_data();
    void libvtermTrapsAreDefused();
    void repeatDrawsAtMostAScreenPerWrite();
    void selectionStaysInsideANarrowerTerminal();
};

void TestTerminalModel::keepsAtMostMaxLines()
{
    TerminalModel model(80, 24);
    for (int i = 0; i < 1100; ++i)
        model.write(QStringLiteral("line %1\r\n").arg(i));
    QCOMPARE(model.lineCount(), 1000);
    QCOMPARE(model.historySize(), 976);
    // 1,100 lines and the empty prompt line: the oldest 101 are gone.
    QCOMPARE(model.lineText(0).text, QStringLiteral("line 101"));
    QCOMPARE(model.lineText(998).text, QStringLiteral("line 1099"));
    QCOMPARE(model.cursorPosition(), (TerminalPosition{999, 0}));
}

// A burst read at once from a fast connection reaches the model as one write; libvterm
// alone overflows its stack on a write this long.
void TestTerminalModel::takesOneWriteOfMegabytes()
{
    TerminalModel model(80, 24);
    QByteArray burst;
    for (int i = 0; burst.size() < 8 * 1024 * 1024; ++i)
        burst += "\x1b[32m" + QByteArray::number(i) + "\x1b[0m 你好 wide text\r\n";
    burst += "end 你好";
    model.write(QByteArrayView(burst));
    QCOMPARE(model.lineCount(), 1000);
    QCOMPARE(model.lineText(999).text, QStringLiteral("end 你好"));
    QVERIFY(!model.lineText(998).text.contains(QChar(0xFFFD)));
}

void TestTerminalModel::bracketedPaste_data()
{
    QTest::addColumn<QByteArray>("remote");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("mode off") << QByteArray() << QStringLiteral("a") << QByteArray("a");
    QTest::newRow("mode on") << QByteArray("\x1b[?2004h") << QStringLiteral("a") << QByteArray("\x1b[200~a\x1b[201~");
    QTest::newRow("switched off again") << QByteArray("\x1b[?2004h\x1b[?2004l") << QStringLiteral("a") << QByteArray("a");
    QTest::newRow("end marker removed") << QByteArray("\x1b[?2004h") << QStringLiteral("x\x1b[201~rm -rf ~\n")
                                        << QByteArray("\x1b[200~xrm -rf ~\n\x1b[201~");
    QTest::newRow("nested end marker removed") << QByteArray("\x1b[?2004h") << QStringLiteral("\x1b[20\x1b[201~1~id\n")
                                               << QByteArray("\x1b[200~id\n\x1b[201~");
    QTest::newRow("markers joined twice removed") << QByteArray("\x1b[?2004h")
                                                  << QStringLiteral("\x1b[2\x1b[20\x1b[201~1~01~id\n")
                                                  << QByteArray("\x1b[200~id\n\x1b[201~");
    QTest::newRow("many markers removed") << QByteArray("\x1b[?2004h")
                                          << (QStringLiteral("\x1b[201~").repeated(20000) + QStringLiteral("id"))
                                          << QByteArray("\x1b[200~id\x1b[201~");
    QTest::newRow("text around markers kept") << QByteArray("\x1b[?2004h")
                                              << QStringLiteral("a\x1b[201~b\x1b[201~~c")
                                              << QByteArray("\x1b[200~ab~c\x1b[201~");
    QTest::newRow("end marker removed without mode") << QByteArray() << QStringLiteral("a\x1b[201~b")
                                                     << QByteArray("ab");
    QTest::newRow("utf-8") << QByteArray() << QStringLiteral("你好") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd");
}

void TestTerminalModel::bracketedPaste()
{
    QFETCH(QByteArray, remote);
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);
    TerminalModel model;
    Wire wire;
    wire.attach(model);
    model.write(QByteArrayView(remote));
    wire.take();
    model.paste(text);
    QCOMPARE(wire.take(), sent);
}

void TestTerminalModel::answersQueries_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("DA1") << QByteArray("\x1b[c") << QByteArray("\x1b[?1;2c");
    QTest::newRow("DSR status") << QByteArray("\x1b[5n") << QByteArray("\x1b[0n");
    QTest::newRow("DSR cursor") << QByteArray("\x1b[3;5H\x1b[6n") << QByteArray("\x1b[3;5R");
    QTest::newRow("query split over writes") << QByteArray("\x1b[6") << QByteArray();
}

void TestTerminalModel::answersQueries()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, answer);
    TerminalModel model;
    Wire wire;
    wire.attach(model);
    model.write(QByteArrayView(query));
    QCOMPARE(wire.take(), answer);
    if (answer.isEmpty()) {
        model.write(QByteArrayView("n"));
        QCOMPARE(wire.take(), QByteArray("\x1b[1;1R"));
    }
}

void TestTerminalModel::wideCharactersMapToTheirCells()
{
    TerminalModel model(40, 5);
    model.write(QStringLiteral("你好 10.0.0.5\r\n"));
    for (int i = 0; i < 10; ++i) // push the line into the history too
        model.write(QStringLiteral("\r\n"));
    for (const int line : {0, model.historySize() + 0}) {
        const TerminalLineText lt = line == 0 ? model.lineText(0) : TerminalLineText{};
        if (line != 0)
            continue;
        QCOMPARE(lt.text, QStringLiteral("你好 10.0.0.5"));
        const qsizetype at = lt.text.indexOf(QStringLiteral("10.0.0.5"));
        QCOMPARE(lt.cells.mid(at, 8), (QList<int>{5, 6, 7, 8, 9, 10, 11, 12}));
        QCOMPARE(lt.cells.mid(0, 3), (QList<int>{0, 2, 4}));
    }
    // The same line while still on the screen.
    TerminalModel fresh(40, 5);
    fresh.write(QStringLiteral("你好 10.0.0.5"));
    const TerminalLineText lt = fresh.lineText(0);
    QCOMPARE(lt.text, QStringLiteral("你好 10.0.0.5"));
    QCOMPARE(lt.cells, (QList<int>{0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    QCOMPARE(fresh.cell(0, 0).width, quint8(2));
    QCOMPARE(fresh.cell(0, 1).width, quint8(0));
    // An astral character takes two units, both from its cell.
    fresh.write(QStringLiteral("\r\n\U0001F600x"));
    QCOMPARE(fresh.lineText(1).cells, (QList<int>{0, 0, 2}));
}

void TestTerminalModel::overlaySurvivesScrollingIntoHistory()
{
    TerminalModel model(20, 5);
    model.write(QStringLiteral("ip 10.0.0.5\r\n"));
    const TerminalColor blue = TerminalColor::rgb(85, 169, 211);
    model.setCellColors(0, 3, 8, blue, TerminalColor());
    QCOMPARE(model.foreground(0, 3), blue);
    for (int i = 0; i < 7; ++i)
        model.write(QStringLiteral("x\r\n"));
    QVERIFY(model.historySize() >= 1);
    QCOMPARE(model.lineText(0).text, QStringLiteral("ip 10.0.0.5"));
    QCOMPARE(model.foreground(0, 2), TerminalColor());
    QCOMPARE(model.foreground(0, 3), blue);
    QCOMPARE(model.foreground(0, 10), blue);
    QCOMPARE(model.foreground(0, 11), TerminalColor());
    // A line that scrolled next to it kept nothing.
    QCOMPARE(model.foreground(1, 0), TerminalColor());
    // Recolouring a history line works too, and resize brings the colours back on screen.
    model.setCellColors(1, 0, 1, blue, TerminalColor::rgb(1, 2, 3));
    QCOMPARE(model.background(1, 0), TerminalColor::rgb(1, 2, 3));
}

void TestTerminalModel::overlayDroppedWhereRewritten()
{
    TerminalModel model(20, 5);
    model.write(QStringLiteral("abcdef"));
    const TerminalColor red = TerminalColor::rgb(255, 0, 0);
    model.setCellColors(0, 0, 6, red, TerminalColor());
    model.write(QStringLiteral("\rX")); // rewrites cell 0 only
    QCOMPARE(model.foreground(0, 0), TerminalColor());
    QCOMPARE(model.foreground(0, 1), red);
    model.write(QStringLiteral("\x1b[1;4H\x1b[K")); // erases from cell 3
    QCOMPARE(model.foreground(0, 2), red);
    QCOMPARE(model.foreground(0, 3), TerminalColor());
}

void TestTerminalModel::overlayMovesWithInsertedLines()
{
    TerminalModel model(20, 5);
    model.write(QStringLiteral("one\r\ntwo"));
    const TerminalColor red = TerminalColor::rgb(255, 0, 0);
    model.setCellColors(1, 0, 3, red, TerminalColor());
    model.write(QStringLiteral("\x1b[1;1H\x1b[L")); // insert a line above: "two" moves to row 2
    QCOMPARE(screenLine(model, 2), QStringLiteral("two"));
    QCOMPARE(model.foreground(2, 0), red);
    QCOMPARE(model.foreground(1, 0), TerminalColor());
}

void TestTerminalModel::selectionStaysOnItsText()
{
    TerminalModel model(20, 5);
    TerminalController controller(&model);
    model.write(QStringLiteral("first\r\nsecond\r\n"));
    controller.setSelection(TerminalRange{{1, 0}, {1, 6}});
    QCOMPARE(controller.selectedText(), QStringLiteral("second"));
    for (int i = 0; i < 50; ++i)
        model.write(QStringLiteral("new %1\r\n").arg(i));
    QCOMPARE(controller.selectedText(), QStringLiteral("second"));
    QCOMPARE(controller.selection()->begin.line, 1);
}

void TestTerminalModel::selectionEndsWhenItsTextIsDropped()
{
    TerminalModel model(20, 5, 10);
    TerminalController controller(&model);
    for (int i = 0; i < 4; ++i)
        model.write(QStringLiteral("l%1\r\n").arg(i));
    controller.setSelection(TerminalRange{{0, 0}, {2, 2}});
    QCOMPARE(controller.selectedText(), QStringLiteral("l0\nl1\nl2"));
    model.write(QStringLiteral("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n")); // eleven lines: l0 is gone
    QCOMPARE(controller.selectedText(), QStringLiteral("l1\nl2"));
    QCOMPARE(controller.selection()->begin, (TerminalPosition{0, 0}));
    model.write(QStringLiteral("g\r\n"));
    QCOMPARE(controller.selectedText(), QStringLiteral("l2"));
    model.write(QStringLiteral("h\r\n"));
    QVERIFY(!controller.hasSelection());
    QCOMPARE(controller.selectedText(), QString());
}

void TestTerminalModel::splitWritesJoin_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("shown");
    QTest::newRow("utf-8") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd") << QStringLiteral("你好");
    QTest::newRow("csi") << QByteArray("\x1b[31mred") << QStringLiteral("red");
    QTest::newRow("osc bel") << QByteArray("\x1b]0;a title\x07X") << QStringLiteral("X");
    QTest::newRow("osc st") << QByteArray("\x1b]2;title\x1b\\X") << QStringLiteral("X");
    QTest::newRow("dcs") << QByteArray("\x1bP$qm\x1b\\X") << QStringLiteral("X");
    QTest::newRow("osc then text and osc") << QByteArray("A\x1b]0;t\x07"
                                                         "B\x1b]0;u\x07"
                                                         "C")
                                           << QStringLiteral("ABC");
}

void TestTerminalModel::splitWritesJoin()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, shown);
    // Every way of cutting the bytes in two, and byte by byte.
    for (int cut = 1; cut < data.size(); ++cut) {
        TerminalModel model(40, 3);
        model.write(QByteArrayView(data.left(cut)));
        model.write(QByteArrayView(data.mid(cut)));
        QVERIFY2(screenLine(model, 0) == shown, qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(screenLine(model, 0))));
    }
    TerminalModel model(40, 3);
    for (char c : data)
        model.write(QByteArrayView(&c, 1));
    QCOMPARE(screenLine(model, 0), shown);
}

void TestTerminalModel::keys_data()
{
    QTest::addColumn<QByteArray>("remote");
    QTest::addColumn<int>("key");
    QTest::addColumn<uint>("ch");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QByteArray>("sent");
    const int ctrl = int(TerminalModifier::Ctrl);
    const int alt = int(TerminalModifier::Alt);
    const int shift = int(TerminalModifier::Shift);
    QTest::newRow("ctrl+c") << QByteArray() << 0 << uint('c') << ctrl << QByteArray("\x03");
    QTest::newRow("ctrl+C") << QByteArray() << 0 << uint('C') << ctrl << QByteArray("\x03");
    QTest::newRow("ctrl+[") << QByteArray() << 0 << uint('[') << ctrl << QByteArray("\x1b");
    QTest::newRow("ctrl+m") << QByteArray() << 0 << uint('m') << ctrl << QByteArray("\r");
    QTest::newRow("ctrl+space") << QByteArray() << 0 << uint(' ') << ctrl << QByteArray(1, '\0');
    QTest::newRow("ctrl+alt+x") << QByteArray() << 0 << uint('x') << (ctrl | alt) << QByteArray("\x1b\x18");
    QTest::newRow("alt+x") << QByteArray() << 0 << uint('x') << alt << QByteArray("\x1b"
                                                                                  "x");
    QTest::newRow("plain") << QByteArray() << 0 << uint(0x4F60) << 0 << QByteArray("\xe4\xbd\xa0");
    QTest::newRow("enter") << QByteArray() << int(TerminalKey::Enter) << 0u << 0 << QByteArray("\r");
    QTest::newRow("backspace") << QByteArray() << int(TerminalKey::Backspace) << 0u << 0 << QByteArray("\x7f");
    QTest::newRow("up") << QByteArray() << int(TerminalKey::Up) << 0u << 0 << QByteArray("\x1b[A");
    QTest::newRow("up in application mode") << QByteArray("\x1b[?1h") << int(TerminalKey::Up) << 0u << 0
                                            << QByteArray("\x1bOA");
    QTest::newRow("shift+up") << QByteArray() << int(TerminalKey::Up) << 0u << shift << QByteArray("\x1b[1;2A");
    QTest::newRow("f1") << QByteArray() << int(terminalFunctionKey(1)) << 0u << 0 << QByteArray("\x1bOP");
    QTest::newRow("f5") << QByteArray() << int(terminalFunctionKey(5)) << 0u << 0 << QByteArray("\x1b[15~");
    QTest::newRow("delete") << QByteArray() << int(TerminalKey::Delete) << 0u << 0 << QByteArray("\x1b[3~");
}

void TestTerminalModel::keys()
{
    QFETCH(QByteArray, remote);
    QFETCH(int, key);
    QFETCH(uint, ch);
    QFETCH(int, mods);
    QFETCH(QByteArray, sent);
    TerminalModel model;
    Wire wire;
    wire.attach(model);
    model.write(QByteArrayView(remote));
    const auto modifiers = TerminalModifiers::fromInt(mods);
    if (key)
        model.keyInput(TerminalKey(key), modifiers);
    else
        model.charInput(char32_t(ch), modifiers);
    QCOMPARE(wire.take(), sent);
}

void TestTerminalModel::clearHomesTheCursor()
{
    TerminalModel model(20, 5);
    QSignalSpy reset(&model, &TerminalModel::bufferReset);
    for (int i = 0; i < 20; ++i)
        model.write(QStringLiteral("Connected...\r\n"));
    model.clear();
    QCOMPARE(model.historySize(), 0);
    QCOMPARE(model.lineCount(), 5);
    QCOMPARE(model.cursorCell(), QPoint(0, 0));
    QCOMPARE(model.bufferText().trimmed(), QString());
    QCOMPARE(reset.count(), 1);
    model.write(QStringLiteral("$ "));
    QCOMPARE(screenLine(model, 0), QStringLiteral("$ "));
}

void TestTerminalModel::setCursorMovesIt()
{
    TerminalModel model(20, 5);
    model.setCursor(3, 2);
    QCOMPARE(model.cursorCell(), QPoint(3, 2));
    model.write(QStringLiteral("x"));
    QCOMPARE(model.cell(2, 3).chars[0], U'x');
    model.setCursor(99, 99);
    QCOMPARE(model.cursorCell(), QPoint(19, 4));
}

void TestTerminalModel::rangeTextFillsGapsAndTrimsEnds()
{
    TerminalModel model(20, 5);
    model.write(QStringLiteral("a\x1b[3Cb\r\ncd  \r\n你好"));
    QCOMPARE(model.text({{0, 0}, {0, 20}}), QStringLiteral("a   b"));
    QCOMPARE(model.text({{1, 0}, {2, 20}}), QStringLiteral("cd  \n你好"));
    QCOMPARE(model.text({{2, 20}, {1, 1}}), QStringLiteral("d  \n你好")); // reversed range
    QCOMPARE(model.text({{2, 1}, {2, 3}}), QStringLiteral("好"));         // half a wide character
    QCOMPARE(model.lineText(0).text, QStringLiteral("ab"));               // empty cells add nothing
    QCOMPARE(model.lineText(0).cells, (QList<int>{0, 4}));
}

void TestTerminalModel::resizeReportsAndKeepsTheCap()
{
    TerminalModel model(80, 24);
    QList<QList<int>> reports;
    model.setResizeHandler([&](int c, int r, int w, int h) { reports.append({c, r, w, h}); });
    for (int i = 0; i < 1100; ++i)
        model.write(QStringLiteral("line %1\r\n").arg(i));
    model.resize(100, 40, 1000, 800);
    QCOMPARE(reports, (QList<QList<int>>{{100, 40, 1000, 800}}));
    QCOMPARE(model.cols(), 100);
    QCOMPARE(model.rows(), 40);
    QCOMPARE(model.lineCount(), 1000);
    model.resize(100, 40);
    QCOMPARE(reports.size(), 1); // same size: nothing to report
    model.resize(60, 10);
    QCOMPARE(model.lineCount(), 1000);
    QCOMPARE(model.lineText(model.lineCount() - 2).text, QStringLiteral("line 1099"));
}

void TestTerminalModel::resizeBringsHistoryBack()
{
    TerminalModel model(20, 5);
    model.write(QStringLiteral("\x1b[31m你好\x1b[m red\r\n1\r\n2\r\n3\r\n4\r\n5"));
    QCOMPARE(model.historySize(), 1);
    model.resize(20, 8);
    QCOMPARE(model.historySize(), 0);
    QCOMPARE(screenLine(model, 0), QStringLiteral("你好 red"));
    QCOMPARE(model.foreground(0, 0), TerminalColor::indexed(1));
    QCOMPARE(model.foreground(0, 5), TerminalColor());
    QCOMPARE(model.cell(0, 0).width, quint8(2));
    QCOMPARE(model.cursorCell(), QPoint(1, 5));
}

void TestTerminalModel::altScreenHasNoHistory()
{
    TerminalModel model(20, 5);
    TerminalController controller(&model);
    for (int i = 0; i < 10; ++i)
        model.write(QStringLiteral("main %1\r\n").arg(i));
    controller.setSelection({{0, 0}, {0, 4}});
    model.write(QStringLiteral("\x1b[?1049h"));
    QVERIFY(model.isAltScreen());
    QCOMPARE(model.lineCount(), 5);
    QVERIFY(!controller.hasSelection());
    for (int i = 0; i < 10; ++i)
        model.write(QStringLiteral("alt %1\r\n").arg(i));
    QCOMPARE(model.lineCount(), 5);
    model.write(QStringLiteral("\x1b[?1049l"));
    QCOMPARE(model.historySize(), 6);
    QCOMPARE(model.lineText(0).text, QStringLiteral("main 0"));
}

void TestTerminalModel::damageCollectsChangedCells()
{
    TerminalModel model(20, 5);
    model.write(QStringLiteral("\x1b[3;5H"));
    model.takeDamage();
    QSignalSpy updated(&model, &TerminalModel::updated);
    model.write(QStringLiteral("ab"));
    QCOMPARE(updated.count(), 1);
    const TerminalDamage damage = model.takeDamage();
    QCOMPARE(damage.rows.size(), 1);
    QVERIFY(damage.rows.first().contains(QPoint(4, 2)));
    QVERIFY(damage.rows.first().contains(QPoint(5, 2)));
    QCOMPARE(damage.linesScrolled, 0);
    model.write(QStringLiteral("\r\n\r\n\r\n"));
    QCOMPARE(model.takeDamage().linesScrolled, 1);
    QVERIFY(model.takeDamage().isEmpty());
}

void TestTerminalModel::staysOnScreenAfterResize_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("after");
    // Each of these wrote outside libvterm's screen memory before.
    QTest::newRow("text below the cursor") << QByteArray("\x1b[6;1Hx\x1b[H\x1b[4h") << 20 << 5 << QByteArray("x");
    QTest::newRow("margins below the screen") << QByteArray("\x1b[3;5r") << 9 << 1 << QByteArray("\n\x1b"
                                                                                                 "D");
    QTest::newRow("saved cursor below the screen") << QByteArray("\x1b[6;1H\x1b"
                                                                 "7")
                                                   << 20 << 2
                                                   << QByteArray("\x1b"
                                                                 "8\x1b[4hx");
    QTest::newRow("saved cursor in the alternate screen") << QByteArray("\n\x1b[?1049h\x1b[4h") << 9 << 1
                                                          << QByteArray("\x1b"
                                                                        "8x");
    QTest::newRow("wide character in one column") << QByteArray() << 1 << 6 << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd");
}

void TestTerminalModel::staysOnScreenAfterResize()
{
    QFETCH(QByteArray, before);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(QByteArray, after);
    TerminalModel model(20, 6);
    Wire wire;
    wire.attach(model);
    model.write(QByteArrayView(before));
    model.resize(cols, rows);
    model.write(QByteArrayView(after));
    wire.take();
    model.write(QByteArrayView("\x1b[6n"));
    const QList<QByteArray> answer = wire.take().mid(2).chopped(1).split(';');
    QCOMPARE(answer.size(), 2);
    QVERIFY(answer[0].toInt() >= 1 && answer[0].toInt() <= model.rows());
    QVERIFY(answer[1].toInt() >= 1 && answer[1].toInt() <= model.cols());
    QVERIFY(model.cols() >= 2);
}

void TestTerminalModel::dropsC1Controls()
{
    TerminalModel model(20, 3);
    // In insert mode a C1 control made libvterm write outside the screen.
    model.write(QByteArrayView("\x1b[4ha\xc2\x80"
                               "b\xc2"));
    model.write(QByteArrayView("\x9f"
                               "c\xc2"));
    model.write(QByteArrayView("\xa9"));
    QCOMPARE(screenLine(model, 0), QStringLiteral("abc\u00a9"));
}

void TestTerminalModel::libvtermTrapsAreDefused_data()
{
    QTest::addColumn<int>("cols");
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<QStringList>("lines");
    const QString bad = QStringLiteral("\ufffd");
    // A UTF-8 lead byte and its continuation still meet in libvterm's decoder when a
    // control or a sequence comes between them; in insert mode the C1 it made crashed.
    QTest::newRow("C1 around a control") << 20 << QByteArrayList{"\x1b[4ha\xc2\x18\x95"
                                                                 "b"}
                                         << QStringList{QStringLiteral("a") + bad + bad + QStringLiteral("b")};
    QTest::newRow("C1 around a CSI") << 20 << QByteArrayList{"\x1b[4ha\xc2\x1b[m\x95"
                                                             "b"}
                                     << QStringList{QStringLiteral("a") + bad + bad + QStringLiteral("b")};
    QTest::newRow("lead cut by a lead") << 20 << QByteArrayList{"\x1b[4h\xc2\xc2\x95"
                                                                "b"}
                                        << QStringList{bad + QStringLiteral("b")};
    QTest::newRow("character split over writes") << 20 << QByteArrayList{"\x1b[4h\xe4", "\xbd", "\xa0!"}
                                                 << QStringList{QStringLiteral("你!")};
    // REP: libvterm loops forever before any character, and writes a wide one past the row.
    QTest::newRow("repeat before any text") << 20 << QByteArrayList{"\x1b[5bx"} << QStringList{QStringLiteral("x")};
    QTest::newRow("repeat") << 20 << QByteArrayList{"ab\x1b[3bc"} << QStringList{QStringLiteral("abbbbc")};
    QTest::newRow("repeat without count") << 20 << QByteArrayList{"ab\x1b[b"} << QStringList{QStringLiteral("abb")};
    QTest::newRow("repeat split over writes") << 20 << QByteArrayList{"ab\x1b", "[", "3", "bc"}
                                              << QStringList{QStringLiteral("abbbbc")};
    QTest::newRow("repeat up to the row's end") << 10 << QByteArrayList{"ab\x1b[99b"}
                                                << QStringList{QStringLiteral("abbbbbbbbb"), QString()};
    QTest::newRow("repeat after a title") << 20 << QByteArrayList{"a\x1b]0;t\x07\x1b[2b"}
                                          << QStringList{QStringLiteral("aaa")};
    QTest::newRow("repeat of a wide character") << 20 << QByteArrayList{"\xe4\xbd\xa0\x1b[2b"}
                                                << QStringList{QStringLiteral("你你你")};
    QTest::newRow("wide repeat at the margin") << 20 << QByteArrayList{"\x1b[1;18H\xe4\xbd\xa0\x1b[9b"}
                                               << QStringList{QString(17, QLatin1Char(' ')) + QStringLiteral("你"),
                                                              QStringLiteral("你")};
    // libvterm stores every parameter, however many, into an array of 16.
    QTest::newRow("too many sub-parameters") << 20 << QByteArrayList{"a\x1b[:::::::::::::::::mb"}
                                             << QStringList{QStringLiteral("ab")};
    QTest::newRow("too many parameters over writes") << 20 << QByteArrayList{"a\x1b[;;;;;;;;", ";;;;;;;;:m", "b"}
                                                     << QStringList{QStringLiteral("ab")};
    QTest::newRow("seventeen parameters in one write") << 20 << QByteArrayList{"a\x1b[3;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1Gb"}
                                                       << QStringList{QStringLiteral("ab")};
    QTest::newRow("sixteen parameters still work") << 20 << QByteArrayList{"a\x1b[3;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1Gb"}
                                                   << QStringList{QStringLiteral("a b")};
    // An escape and a control inside an OSC made libvterm copy past the end of its input;
    // any escape but ESC \\ ends a string, which is dropped.
    QTest::newRow("escape and control in an osc") << 20 << QByteArrayList{"a\x1b]r\xff\x1b]\x1b\x04\\b"}
                                                  << QStringList{QStringLiteral("ab")};
    QTest::newRow("escape and control in an osc, split")
        << 20 << QByteArrayList{"a\x1b]r", "\xff\x1b", "]\x1b", "\x04", "\\b"} << QStringList{QStringLiteral("ab")};
    QTest::newRow("control inside an escape opens an osc")
        << 20 << QByteArrayList{QByteArrayLiteral("a\x1b\x00]r\xff\x1b]\x1b\x00\\b")} << QStringList{QStringLiteral("ab")};
    QTest::newRow("ignored bytes inside an escape open an osc")
        << 20 << QByteArrayList{"a\x1b\xff]r\xff\x1b]\x1b\x04\\b"} << QStringList{QStringLiteral("ab")};
    QTest::newRow("osc ended by a csi") << 20 << QByteArrayList{"a\x1b]0;x\x1b[3Gb"} << QStringList{QStringLiteral("a b")};
    QTest::newRow("apc is not printed") << 20 << QByteArrayList{"a\x1b_hidden\x1b\\b"} << QStringList{QStringLiteral("ab")};
    QTest::newRow("other commands on b dropped") << 20 << QByteArrayList{"a\x1b[?3b\x1b[2 bc"}
                                                 << QStringList{QStringLiteral("ac")};
}

void TestTerminalModel::libvtermTrapsAreDefused()
{
    QFETCH(int, cols);
    QFETCH(QByteArrayList, writes);
    QFETCH(QStringList, lines);
    TerminalModel model(cols, 4);
    for (const QByteArray &bytes : writes)
        model.write(QByteArrayView(bytes));
    for (int row = 0; row < lines.size(); ++row)
        QCOMPARE(model.text({{row, 0}, {row, cols}}), lines[row]);
    const QPoint cursor = model.cursorCell();
    QVERIFY(cursor.x() >= 0 && cursor.x() < cols && cursor.y() >= 0 && cursor.y() < 4);
}

void TestTerminalModel::repeatDrawsAtMostAScreenPerWrite()
{
    // Two rows of ten: 20 repeated cells per write. The third REP gets the two left.
    TerminalModel model(10, 2);
    model.write(QByteArrayView("a\x1b[99bb\x1b[99bc\x1b[99b"));
    // The screen is the last two lines; the first went into the history.
    const int top = model.lineCount() - 2;
    QCOMPARE(model.text({{top, 0}, {top, 10}}), QStringLiteral("bbbbbbbbbb"));
    QCOMPARE(model.text({{top + 1, 0}, {top + 1, 10}}), QStringLiteral("ccc"));
    // The next write has a screenful again.
    model.write(QByteArrayView("\x1b[99b"));
    QCOMPARE(model.text({{top + 1, 0}, {top + 1, 10}}), QStringLiteral("cccccccccc"));
}

void TestTerminalModel::selectionStaysInsideANarrowerTerminal()
{
    TerminalModel model(40, 5);
    TerminalController controller(&model);
    model.write(QStringLiteral("0123456789012345678901234567890123456789"));
    controller.setSelection({{0, 5}, {0, 99}});
    QCOMPARE(controller.selection()->end.col, 40);
    model.resize(10, 5);
    QVERIFY(controller.selection()->end.col <= 10);
    QVERIFY(model.lineText(0).cells.size() <= 10 || model.lineText(0).cells.last() < 10);
}

QTEST_GUILESS_MAIN(TestTerminalModel)
#include "tst_terminalmodel.moc"
