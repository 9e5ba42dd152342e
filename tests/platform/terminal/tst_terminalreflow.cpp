#include "platform/terminal/TerminalModel.h"

#include <QTest>

using namespace tavrix;

namespace {

// Every line of the buffer as the program wrote it: rows the terminal wrapped joined.
QStringList logicalLines(const TerminalModel &model)
{
    QStringList lines = model.bufferText().split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString digits(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(u'0' + i % 10);
    return text;
}

QString reflowScreenLine(const TerminalModel &model, int row)
{
    return model.lineText(model.historySize() + row).text;
}

// The character under the cursor, or nothing past the text.
QString underCursor(const TerminalModel &model)
{
    const TerminalPosition at = model.cursorPosition();
    return model.text({at, {at.line, at.col + 1}});
}

} // namespace

class TestTerminalReflow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void narrowingAndWideningKeepsEveryLine_data();
    void narrowingAndWideningKeepsEveryLine();
    void aFullRowEndedByTheProgramIsNoWrap();
    void wrapsAcrossStylesAndScrolling();
    void cursorStaysOnItsCharacter();
    void coloursStayWithTheirCharacters();
    void wideCharacterAtTheCut();
    void historyAndScreenAtTheNewWidth();
    void alternateScreenIsCutNotReflowed();
};

void TestTerminalReflow::narrowingAndWideningKeepsEveryLine_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("widths");
    const QString longLine = digits(154);
    QTest::newRow("a long line on the screen") << (QStringLiteral("$ ") + longLine + QStringLiteral("\r\n$ "))
                                               << 24 << QList<int>{80, 33, 160};
    QString scrolled;
    for (int i = 0; i < 40; ++i)
        scrolled += QStringLiteral("line %1 ").arg(i) + digits(100 + i) + QStringLiteral("\r\n");
    QTest::newRow("long lines in the history") << scrolled << 10 << QList<int>{60, 17, 200, 160};
    const QString han = QStringLiteral("汉字和English混排的一行，宽字符落在切口上：") + QString(40, u'宽');
    QTest::newRow("wide characters at every cut") << (han + QStringLiteral("\r\n") + han) << 8
                                                  << QList<int>{21, 20, 7, 160};
    QTest::newRow("blank lines between") << QStringLiteral("a\r\n\r\n\r\n") + longLine + QStringLiteral("\r\n\r\nb")
                                         << 12 << QList<int>{50, 160, 9};
    QTest::newRow("shorter and taller") << (longLine + QStringLiteral("\r\nx\r\ny")) << 12 << QList<int>{40, 160};
}

void TestTerminalReflow::narrowingAndWideningKeepsEveryLine()
{
    QFETCH(QString, output);
    QFETCH(int, rows);
    QFETCH(QList<int>, widths);
    TerminalModel model(160, rows);
    model.write(QStringView(output));
    const QStringList before = logicalLines(model);
    QVERIFY(!before.isEmpty());
    int height = rows;
    for (const int width : widths) {
        height = height == rows ? rows + 3 : rows; // the height changes now and then too
        model.resize(width, height);
        QCOMPARE(model.cols(), width);
        QCOMPARE(logicalLines(model), before);
        for (int line = 0; line < model.lineCount(); ++line)
            QVERIFY2(model.lineText(line).cells.isEmpty() || model.lineText(line).cells.last() < width,
                     qPrintable(QString::number(line)));
    }
    // Back at the first width, every row is as it was written.
    model.resize(160, rows);
    QCOMPARE(logicalLines(model), before);
    QCOMPARE(model.lineCount(), std::max(rows, int(before.size()) + (output.endsWith(u'\n') ? 1 : 0)));
}

void TestTerminalReflow::aFullRowEndedByTheProgramIsNoWrap()
{
    TerminalModel model(10, 5);
    // Exactly a row, then the program's own line end; then a line that wraps.
    model.write(QStringLiteral("0123456789\r\nabc\r\n0123456789xyz"));
    QVERIFY(!model.lineWraps(0));
    QVERIFY(model.lineWraps(2));
    model.resize(4, 5);
    QCOMPARE(logicalLines(model), (QStringList{QStringLiteral("0123456789"), QStringLiteral("abc"),
                                               QStringLiteral("0123456789xyz")}));
    model.resize(10, 5);
    QCOMPARE(model.lineText(0).text, QStringLiteral("0123456789"));
    QCOMPARE(model.lineText(1).text, QStringLiteral("abc"));
    QCOMPARE(model.lineText(2).text, QStringLiteral("0123456789"));
    QCOMPARE(model.lineText(3).text, QStringLiteral("xyz"));
    // The program moving the cursor to the next row is no wrap either.
    TerminalModel moved(10, 5);
    moved.write(QStringLiteral("0123456789\x1b[2;1Habc"));
    QVERIFY(!moved.lineWraps(0));
}

void TestTerminalReflow::wrapsAcrossStylesAndScrolling()
{
    TerminalModel model(10, 3);
    // A colour change right at the margin splits the text run; scrolling at the bottom
    // moves the rows while they wrap.
    QString written;
    for (int i = 0; i < 6; ++i) {
        model.write(QString(QStringLiteral("\x1b[3%1m").arg(i % 7) + QStringLiteral("%1abcdefgh").arg(i)
                            + QStringLiteral("\x1b[m") + QStringLiteral("-tail%1\r\n").arg(i)));
        written += QStringLiteral("%1abcdefgh-tail%2\n").arg(i).arg(i);
    }
    QCOMPARE(model.bufferText().trimmed() + u'\n', written);
    model.resize(25, 3);
    QCOMPARE(model.lineText(0).text, QStringLiteral("0abcdefgh-tail0"));
    QCOMPARE(model.foreground(0, 0), TerminalColor::indexed(0));
    QCOMPARE(model.foreground(model.lineCount() - 2, 1), TerminalColor::indexed(5));
    QCOMPARE(model.foreground(model.lineCount() - 2, 10), TerminalColor());
}

void TestTerminalReflow::cursorStaysOnItsCharacter()
{
    TerminalModel model(40, 6);
    model.write(QString(QStringLiteral("$ ") + digits(70)));
    // Back onto the "5" of column 55 of the line (row 1, column 15).
    model.write(QStringLiteral("\x1b[2;16H"));
    QCOMPARE(underCursor(model), QStringLiteral("3"));
    for (const int width : {20, 13, 80, 40}) {
        model.resize(width, 6);
        QCOMPARE(underCursor(model), QStringLiteral("3"));
    }
    // Typing goes on there.
    model.write(QStringLiteral("X"));
    QCOMPARE(logicalLines(model).value(0).mid(55, 3), QStringLiteral("X45"));
    // A cursor after the text stays the same distance behind it.
    TerminalModel prompt(30, 5);
    prompt.write(QStringLiteral("user@host:~$ "));
    const QPoint before = prompt.cursorCell();
    prompt.resize(8, 5);
    QCOMPARE(prompt.cursorCell(), QPoint(13 % 8, 1));
    prompt.resize(30, 5);
    QCOMPARE(prompt.cursorCell(), before);
}

void TestTerminalReflow::coloursStayWithTheirCharacters()
{
    TerminalModel model(20, 4);
    model.write(QStringLiteral("plain \x1b[1;38;2;10;20;30mbold rgb\x1b[m and \x1b[44mblue ground\x1b[m end"));
    model.resize(7, 4);
    model.resize(20, 4);
    QCOMPARE(model.lineText(0).text, QStringLiteral("plain bold rgb and b"));
    QCOMPARE(model.foreground(0, 6), TerminalColor::rgb(10, 20, 30));
    QVERIFY(model.cell(0, 6).style.attributes.testFlag(TerminalAttribute::Bold));
    QCOMPARE(model.foreground(0, 5), TerminalColor());
    QCOMPARE(model.background(0, 19), TerminalColor::indexed(4));
    QCOMPARE(model.background(1, 0), TerminalColor::indexed(4));
    QCOMPARE(model.background(1, 10), TerminalColor());
    // The pen the program had set still writes in its colour.
    model.write(QStringLiteral("\x1b[31m"));
    model.resize(9, 4);
    model.write(QStringLiteral("R"));
    const TerminalPosition at = model.cursorPosition();
    QCOMPARE(model.foreground(at.line, at.col - 1), TerminalColor::indexed(1));
}

void TestTerminalReflow::wideCharacterAtTheCut()
{
    TerminalModel model(7, 4);
    // Three wide characters fill six cells; the fourth does not fit and wraps, leaving
    // the last cell empty.
    model.write(QStringLiteral("你好世界ab"));
    QCOMPARE(model.lineText(0).text, QStringLiteral("你好世"));
    QVERIFY(model.lineWraps(0));
    model.resize(20, 4);
    QCOMPARE(model.lineText(0).text, QStringLiteral("你好世界ab"));
    QCOMPARE(model.lineText(0).cells, (QList<int>{0, 2, 4, 6, 8, 9}));
    model.resize(5, 4);
    QCOMPARE(model.lineText(0).text, QStringLiteral("你好"));
    QCOMPARE(model.lineText(1).text, QStringLiteral("世界a"));
    QCOMPARE(model.lineText(2).text, QStringLiteral("b"));
    QCOMPARE(model.cell(1, 2).width, quint8(2));
}

void TestTerminalReflow::historyAndScreenAtTheNewWidth()
{
    TerminalModel model(100, 5, 60);
    for (int i = 0; i < 16; ++i) {
        const QString number = QStringLiteral("%1:").arg(i, 2, 10, QLatin1Char('0'));
        model.write(QString(number + digits(90) + QStringLiteral("\r\n")));
    }
    QCOMPARE(model.historySize(), 12);
    model.resize(30, 5);
    // Each line is four rows now, 65 in all; the history keeps as many as it has room for.
    QCOMPARE(model.lineCount(), 60);
    QCOMPARE(model.lineText(0).text, digits(90).mid(57 - 30, 30));
    QCOMPARE(model.lineText(model.lineCount() - 2).text, digits(90).right(3));
    QVERIFY(model.lineWraps(model.lineCount() - 3));
    QVERIFY(!model.lineWraps(model.lineCount() - 2));
    model.resize(100, 5);
    QCOMPARE(model.lineText(model.lineCount() - 2).text, QStringLiteral("15:") + digits(90));
    // The oldest rows that had no room are gone; the rest of their line comes back whole.
    QCOMPARE(model.lineText(0).text, digits(90).mid(27));
    QCOMPARE(model.cursorPosition(), (TerminalPosition{model.lineCount() - 1, 0}));
}

void TestTerminalReflow::alternateScreenIsCutNotReflowed()
{
    TerminalModel model(40, 5);
    model.write(QString(QStringLiteral("main ") + digits(30)));
    model.write(QString(QStringLiteral("\x1b[?1049h\x1b[H") + digits(40)));
    model.resize(20, 5);
    QVERIFY(model.isAltScreen());
    QCOMPARE(reflowScreenLine(model, 0), digits(20));
    QCOMPARE(reflowScreenLine(model, 1), QString());
    model.write(QStringLiteral("\x1b[?1049l"));
    QVERIFY(!model.isAltScreen());
    model.write(QStringLiteral("!"));
    QCOMPARE(model.cursorCell().y(), 0);
}

QTEST_GUILESS_MAIN(TestTerminalReflow)
#include "tst_terminalreflow.moc"
