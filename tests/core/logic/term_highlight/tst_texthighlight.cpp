#include "core/common/util/ErrorLog.h"
#include "core/logic/highlight/HighlightServiceLogic.h"
#include "core/logic/term_highlight/HighlightColor.h"
#include "core/logic/term_highlight/HighlightRuleSet.h"
#include "core/logic/term_highlight/TermHighlighter.h"
#include "core/logic/term_highlight/TextColorPass.h"
#include "platform/terminal/TerminalModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace tavrix;

namespace {

constexpr quint32 IpColor = 0xFF55A9D3;
const TerminalColor IpForeground = TerminalColor::rgb(85, 169, 211);
const QString IpPattern = QStringLiteral(R"((\d+\.){3}\d+(:\d+)?)");

std::shared_ptr<HighlightModel> rule(const QString &id, const QString &regex, const QString &color)
{
    auto r = std::make_shared<HighlightModel>();
    r->id = id;
    r->name = id;
    r->regex = regex;
    r->color = color;
    return r;
}

// The columns of one line whose foreground is the colour, as text such as "3-13".
QString coloured(const TerminalModel &terminal, int line, TerminalColor color)
{
    QStringList runs;
    int start = -1;
    for (int col = 0; col <= terminal.cols(); ++col) {
        const bool on = col < terminal.cols() && terminal.foreground(line, col) == color;
        if (on && start < 0)
            start = col;
        if (!on && start >= 0) {
            runs.append(QStringLiteral("%1-%2").arg(start).arg(col - 1));
            start = -1;
        }
    }
    return runs.join(u',');
}

int screenLine(const TerminalModel &terminal, int row) { return terminal.historySize() + row; }

} // namespace

class TestTextHighlight : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colourText_data();
    void colourText();
    void matchesColourTheirCells_data();
    void matchesColourTheirCells();
    void backgroundZeroIsTheDefault();
    void keepsCharactersAttributesAndOtherColours();
    void coloursSurviveScrollingAndGoWhenRewritten();
    void laterRuleWinsOnOverlaps();
    void unusableRulesAreSkippedAndReportedOncePerChange();
    void unusableRuleReachesTheErrorLogOnce();
    void ruleEditedInPlaceIsNoticed();
    void passesAreSpacedDuringAFlood();
    void outputAfterAPassIsColouredByTheNextOne();
    void hiddenTabIsNotColoured();
};

void TestTextHighlight::colourText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("argb"); // -1: no colour
    QTest::newRow("#ABC doubled") << QStringLiteral("#ABC") << qint64(0xFFAABBCC);
    QTest::newRow("abc lower case, no #") << QStringLiteral("abc") << qint64(0xFFAABBCC);
    QTest::newRow("#AABBCC") << QStringLiteral("#AABBCC") << qint64(0xFFAABBCC);
    QTest::newRow("#FFAABBCC") << QStringLiteral("#FFAABBCC") << qint64(0xFFAABBCC);
    QTest::newRow("#80AABBCC keeps its alpha") << QStringLiteral("#80AABBCC") << qint64(0x80AABBCC);
    QTest::newRow("default rule") << QStringLiteral("#55A9D3") << qint64(IpColor);
    QTest::newRow("55A9D3 without #") << QStringLiteral("55A9D3") << qint64(IpColor);
    QTest::newRow("red") << QStringLiteral("red") << qint64(-1);
    QTest::newRow("#GG0000") << QStringLiteral("#GG0000") << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
    QTest::newRow("# alone") << QStringLiteral("#") << qint64(-1);
    QTest::newRow("two #") << QStringLiteral("##ABC") << qint64(-1);
    QTest::newRow("four digits") << QStringLiteral("#ABCD") << qint64(-1);
    QTest::newRow("trailing line end") << QStringLiteral("#ABC\n") << qint64(-1);
    QTest::newRow("blank around") << QStringLiteral(" #ABC") << qint64(-1);
}

void TestTextHighlight::colourText()
{
    QFETCH(QString, text);
    QFETCH(qint64, argb);
    const std::optional<quint32> parsed = parseHighlightColor(text);
    if (argb < 0)
        QVERIFY(!parsed);
    else
        QCOMPARE(qint64(parsed.value_or(0)), argb);
}

void TestTextHighlight::matchesColourTheirCells_data()
{
    QTest::addColumn<int>("cols");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected"); // coloured columns of the first line
    QTest::newRow("address with port") << 80 << IpPattern << QStringLiteral("ssh 10.0.0.5:22 ok") << QStringLiteral("4-14");
    QTest::newRow("two addresses") << 80 << IpPattern << QStringLiteral("192.168.1.10 and 10.0.0.5:22")
                                   << QStringLiteral("0-11,17-27");
    QTest::newRow("three parts are no address") << 80 << IpPattern << QStringLiteral("v 1.2.3 x") << QString();
    QTest::newRow("wide characters before") << 80 << IpPattern << QStringLiteral("服务器 10.0.0.5")
                                            << QStringLiteral("7-14");
    QTest::newRow("a match across a wrapped line break is not found")
        << 20 << IpPattern << QStringLiteral("0123456789012345610.0.0.5") << QString();
    QTest::newRow("^ anchors at the line's start") << 80 << QStringLiteral("^ab") << QStringLiteral("ab ab")
                                                   << QStringLiteral("0-1");
    QTest::newRow("$ anchors at the line's end") << 80 << QStringLiteral("ab$") << QStringLiteral("ab ab")
                                                 << QStringLiteral("3-4");
    QTest::newRow("case-sensitive") << 80 << QStringLiteral("error") << QStringLiteral("Error error")
                                    << QStringLiteral("6-10");
    QTest::newRow("\\d is ASCII only") << 80 << QStringLiteral(R"(\d+)") << QStringLiteral("١٢٣ 42")
                                       << QStringLiteral("4-5");
    QTest::newRow("empty matches colour nothing") << 80 << QStringLiteral("x*") << QStringLiteral("abc") << QString();
    QTest::newRow("after an empty match the search moves on")
        << 80 << QStringLiteral("|ab") << QStringLiteral("ab") << QString();
    QTest::newRow("empty match beside a real one") << 80 << QStringLiteral("b*") << QStringLiteral("abb")
                                                   << QStringLiteral("1-2");
    QTest::newRow("characters outside the basic plane") << 80 << QStringLiteral("x") << QStringLiteral("😀x")
                                                        << QStringLiteral("2-2");
}

void TestTextHighlight::matchesColourTheirCells()
{
    QFETCH(int, cols);
    QFETCH(QString, pattern);
    QFETCH(QString, output);
    QFETCH(QString, expected);
    TerminalModel terminal(cols, 5);
    terminal.write(output);
    QVERIFY(changeTextColorExp(terminal, pattern, IpColor, 0).ok());
    QCOMPARE(coloured(terminal, 0, IpForeground), expected);
    QCOMPARE(coloured(terminal, 1, IpForeground), QString());
}

void TestTextHighlight::backgroundZeroIsTheDefault()
{
    TerminalModel terminal(40, 5);
    terminal.write(QByteArrayView("\x1b[44m10.0.0.5\x1b[0m 10.0.0.6"));
    QVERIFY(changeTextColorExp(terminal, IpPattern, IpColor, 0).ok());
    QCOMPARE(terminal.background(0, 0), TerminalColor());
    QVERIFY(changeTextColorExp(terminal, QStringLiteral("10.0.0.6"), 0xFF000000, 0x80010203).ok());
    QCOMPARE(terminal.foreground(0, 9), TerminalColor::rgb(0, 0, 0));
    // The alpha byte takes no part.
    QCOMPARE(terminal.background(0, 9), TerminalColor::rgb(1, 2, 3));
}

void TestTextHighlight::keepsCharactersAttributesAndOtherColours()
{
    TerminalModel terminal(40, 5);
    terminal.write(QByteArrayView("\x1b[31mred\x1b[0m \x1b[1;4m10.0.0.5\x1b[0m"));
    QVERIFY(changeTextColorExp(terminal, IpPattern, IpColor, 0).ok());
    const TerminalCell cell = terminal.cell(0, 4);
    QCOMPARE(cell.chars[0], U'1');
    QVERIFY(cell.style.attributes.testFlag(TerminalAttribute::Bold));
    QVERIFY(cell.style.attributes.testFlag(TerminalAttribute::Underline));
    QCOMPARE(cell.style.foreground, IpForeground);
    QCOMPARE(terminal.foreground(0, 0), TerminalColor::indexed(1));
    QCOMPARE(terminal.lineText(0).text, QStringLiteral("red 10.0.0.5"));
}

void TestTextHighlight::coloursSurviveScrollingAndGoWhenRewritten()
{
    TerminalModel terminal(40, 5);
    terminal.write(QByteArrayView("host 10.0.0.5:22\r\nsecond 10.0.0.6\r\n"));
    QVERIFY(changeTextColorExp(terminal, IpPattern, IpColor, 0).ok());
    QCOMPARE(coloured(terminal, 0, IpForeground), QStringLiteral("5-15"));

    // Into the history: the colours go along with the text.
    for (int i = 0; i < 10; ++i)
        terminal.write(QByteArrayView("more\r\n"));
    QVERIFY(terminal.historySize() >= 2);
    QCOMPARE(terminal.lineText(0).text, QStringLiteral("host 10.0.0.5:22"));
    QCOMPARE(coloured(terminal, 0, IpForeground), QStringLiteral("5-15"));
    QCOMPARE(coloured(terminal, 1, IpForeground), QStringLiteral("7-14"));

    // Scrolled within the screen, then rewritten in place.
    TerminalModel screen(40, 5);
    screen.write(QByteArrayView("10.0.0.5\r\n"));
    QVERIFY(changeTextColorExp(screen, IpPattern, IpColor, 0).ok());
    screen.write(QByteArrayView("\x1b[H\x1b[L")); // a line inserted above moves it down
    QCOMPARE(screen.lineText(screenLine(screen, 1)).text, QStringLiteral("10.0.0.5"));
    QCOMPARE(coloured(screen, screenLine(screen, 1), IpForeground), QStringLiteral("0-7"));
    screen.write(QByteArrayView("\x1b[2;1H10.0.0.9"));
    QCOMPARE(screen.lineText(screenLine(screen, 1)).text, QStringLiteral("10.0.0.9"));
    QCOMPARE(coloured(screen, screenLine(screen, 1), IpForeground), QString());
}

void TestTextHighlight::laterRuleWinsOnOverlaps()
{
    auto state = std::make_shared<HighlightState>();
    state->highlights.set({rule(QStringLiteral("ip"), IpPattern, QStringLiteral("#55A9D3")),
                           rule(QStringLiteral("port"), QStringLiteral(":\\d+"), QStringLiteral("#F00"))});
    auto rules = std::make_shared<HighlightRuleSet>(state);
    TerminalModel terminal(40, 5);
    terminal.write(QByteArrayView("10.0.0.5:22"));
    TermHighlighter highlighter(terminal, nullptr, rules);
    highlighter.highlightPass();
    QCOMPARE(coloured(terminal, 0, IpForeground), QStringLiteral("0-7"));
    QCOMPARE(coloured(terminal, 0, TerminalColor::rgb(255, 0, 0)), QStringLiteral("8-10"));
}

void TestTextHighlight::unusableRulesAreSkippedAndReportedOncePerChange()
{
    auto state = std::make_shared<HighlightState>();
    auto broken = rule(QStringLiteral("broken"), QStringLiteral("("), QStringLiteral("#FFF"));
    state->highlights.set({rule(QStringLiteral("first"), QStringLiteral("aa"), QStringLiteral("#0F0")), broken,
                           rule(QStringLiteral("red"), QStringLiteral("bb"), QStringLiteral("red")),
                           rule(QStringLiteral("last"), QStringLiteral("cc"), QStringLiteral("#00F"))});
    auto rules = std::make_shared<HighlightRuleSet>(state);
    QStringList reports;
    rules->setReporter([&](const QString &text) { reports.append(text); });
    TerminalModel terminal(40, 5);
    TermHighlighter highlighter(terminal, nullptr, rules);

    for (int i = 0; i < 20; ++i) {
        terminal.write(QByteArrayView("aa bb cc\r\n"));
        highlighter.highlightPass();
    }
    // The rules around the broken ones still apply.
    QCOMPARE(coloured(terminal, 0, TerminalColor::rgb(0, 255, 0)), QStringLiteral("0-1"));
    QCOMPARE(coloured(terminal, 0, TerminalColor::rgb(0, 0, 255)), QStringLiteral("6-7"));
    QCOMPARE(reports.size(), 2);
    QVERIFY2(reports.at(0).contains(QStringLiteral("\"broken\"")), qPrintable(reports.at(0)));
    QVERIFY2(reports.at(1).contains(QStringLiteral("\"red\"")), qPrintable(reports.at(1)));

    // Another rule added: the broken ones have not changed and are not reported again.
    QList<std::shared_ptr<HighlightModel>> list = state->highlights.value();
    list.append(rule(QStringLiteral("more"), QStringLiteral("dd"), QStringLiteral("#123")));
    state->highlights.set(list);
    highlighter.highlightPass();
    QCOMPARE(reports.size(), 2);

    // The broken pattern changed to another broken one: reported once more.
    list[1] = rule(QStringLiteral("broken"), QStringLiteral("[a"), QStringLiteral("#FFF"));
    state->highlights.set(list);
    highlighter.highlightPass();
    highlighter.highlightPass();
    QCOMPARE(reports.size(), 3);
    QVERIFY(reports.at(2).contains(QStringLiteral("[a")));

    // Mended, it applies; broken again as before, it is reported again.
    list[1] = rule(QStringLiteral("broken"), QStringLiteral("ee"), QStringLiteral("#FFF"));
    state->highlights.set(list);
    terminal.write(QByteArrayView("ee\r\n"));
    highlighter.highlightPass();
    QCOMPARE(reports.size(), 3);
    QCOMPARE(coloured(terminal, terminal.cursorPosition().line - 1, TerminalColor::rgb(255, 255, 255)),
             QStringLiteral("0-1"));
    list[1] = rule(QStringLiteral("broken"), QStringLiteral("[a"), QStringLiteral("#FFF"));
    state->highlights.set(list);
    highlighter.highlightPass();
    QCOMPARE(reports.size(), 4);
}

void TestTextHighlight::unusableRuleReachesTheErrorLogOnce()
{
    auto state = std::make_shared<HighlightState>();
    state->highlights.set({rule(QStringLiteral("lone-bracket"), QStringLiteral("("), QStringLiteral("#FFF"))});
    TerminalModel terminal(40, 5);
    TermHighlighter highlighter(terminal, nullptr, std::make_shared<HighlightRuleSet>(state));
    for (int i = 0; i < 10; ++i) {
        terminal.write(QByteArrayView("output\r\n"));
        highlighter.highlightPass();
    }
    QFile log(errorLogPath());
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(errorLogPath()));
    const QString text = QString::fromUtf8(log.readAll());
    QCOMPARE(text.count(QStringLiteral("\"lone-bracket\"")), 1);
    QVERIFY(text.contains(QStringLiteral("does not compile")));
}

void TestTextHighlight::ruleEditedInPlaceIsNoticed()
{
    auto state = std::make_shared<HighlightState>();
    state->highlights.set({rule(QStringLiteral("ip"), IpPattern, QStringLiteral("#55A9D3"))});
    HighlightRuleSet rules(state);
    QCOMPARE(rules.rules().at(0).pattern.pattern(), IpPattern);
    // Records are shared objects: a field changed without a list signal still counts.
    state->highlights.at(0)->regex = QStringLiteral("x");
    state->highlights.at(0)->color = QStringLiteral("#010203");
    QCOMPARE(rules.rules().at(0).pattern.pattern(), QStringLiteral("x"));
    QCOMPARE(rules.rules().at(0).color, quint32(0xFF010203));
}

void TestTextHighlight::passesAreSpacedDuringAFlood()
{
    auto state = std::make_shared<HighlightState>();
    state->highlights.set({rule(QStringLiteral("ip"), IpPattern, QStringLiteral("#55A9D3"))});
    TerminalModel terminal(80, 24);
    TermHighlighter highlighter(terminal, nullptr, std::make_shared<HighlightRuleSet>(state));

    // Announcements one after another through the event loop, as a flood delivers them.
    QElapsedTimer clock;
    clock.start();
    int announced = 0;
    while (clock.elapsed() < 400) {
        terminal.write(QByteArrayView("line 10.0.0.5\r\n"));
        highlighter.outputArrived();
        ++announced;
        QCoreApplication::processEvents();
    }
    const qint64 elapsed = clock.elapsed();
    QVERIFY(announced > 50);
    const quint64 passes = highlighter.passCount();
    QVERIFY2(passes >= 1, "the first announcement runs a pass at once");
    QVERIFY2(passes <= quint64(elapsed / TermHighlighter::MinIntervalMs + 1),
             qPrintable(QStringLiteral("%1 passes in %2 ms").arg(passes).arg(elapsed)));
    // The output after the last pass is coloured by one more.
    const int last = terminal.cursorPosition().line - 1;
    QTRY_COMPARE_WITH_TIMEOUT(coloured(terminal, last, IpForeground), QStringLiteral("5-12"), 10000);
}

void TestTextHighlight::outputAfterAPassIsColouredByTheNextOne()
{
    auto state = std::make_shared<HighlightState>();
    state->highlights.set({rule(QStringLiteral("ip"), IpPattern, QStringLiteral("#55A9D3"))});
    TerminalModel terminal(80, 24);
    TermHighlighter highlighter(terminal, nullptr, std::make_shared<HighlightRuleSet>(state));
    terminal.write(QByteArrayView("10.0.0.1\r\n"));
    highlighter.outputArrived();
    QCOMPARE(coloured(terminal, 0, IpForeground), QStringLiteral("0-7"));
    QCOMPARE(highlighter.passCount(), quint64(1));
    terminal.write(QByteArrayView("10.0.0.2\r\n"));
    highlighter.outputArrived();
    highlighter.outputArrived();
    QTRY_COMPARE_WITH_TIMEOUT(coloured(terminal, 1, IpForeground), QStringLiteral("0-7"), 10000);
}

void TestTextHighlight::hiddenTabIsNotColoured()
{
    auto state = std::make_shared<HighlightState>();
    state->highlights.set({rule(QStringLiteral("ip"), IpPattern, QStringLiteral("#55A9D3"))});
    TerminalModel terminal(80, 24);
    bool shown = false;
    TermHighlighter highlighter(
        terminal, [&] { return shown; }, std::make_shared<HighlightRuleSet>(state));
    terminal.write(QByteArrayView("10.0.0.1\r\n"));
    highlighter.outputArrived();
    highlighter.highlightPass();
    QCOMPARE(highlighter.passCount(), quint64(0));
    QCOMPARE(coloured(terminal, 0, IpForeground), QString());
    shown = true;
    highlighter.outputArrived();
    QCOMPARE(coloured(terminal, 0, IpForeground), QStringLiteral("0-7"));
}

QTEST_GUILESS_MAIN(TestTextHighlight)
#include "tst_texthighlight.moc"
