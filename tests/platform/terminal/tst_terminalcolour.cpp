#include "platform/terminal/TerminalModel.h"

#include <QTest>

using namespace tavrix;

// Colours as the program writes them reach the cells as it meant them, in every form
// xterm takes.
class TestTerminalColour : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void directColourForms_data();
    void directColourForms();
};

void TestTerminalColour::directColourForms_data()
{
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<bool>("background");
    const QByteArray tail = "x\x1b[m";
    QTest::newRow("semicolons") << QByteArrayList{"\x1b[48;2;10;200;30m" + tail} << true;
    QTest::newRow("colons") << QByteArrayList{"\x1b[48:2:10:200:30m" + tail} << true;
    QTest::newRow("colons, empty colour space") << QByteArrayList{"\x1b[48:2::10:200:30m" + tail} << true;
    QTest::newRow("foreground, empty colour space") << QByteArrayList{"\x1b[38:2::10:200:30m" + tail} << false;
    QTest::newRow("with other attributes") << QByteArrayList{"\x1b[1;4;48:2::10:200:30;3m" + tail} << true;
    QTest::newRow("split over writes") << QByteArrayList{"\x1b[48:2:", ":10:2", "00:30m" + tail} << true;
    QTest::newRow("after an indexed colour") << QByteArrayList{"\x1b[38:5:1;48:2::10:200:30m" + tail} << true;
}

void TestTerminalColour::directColourForms()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(bool, background);
    TerminalModel model(20, 3);
    for (const QByteArray &bytes : writes)
        model.write(QByteArrayView(bytes));
    const TerminalColor expected = TerminalColor::rgb(10, 200, 30);
    QCOMPARE(background ? model.background(0, 0) : model.foreground(0, 0), expected);
    QCOMPARE(model.lineText(0).text, QStringLiteral("x"));
    // The colour ends with the reset.
    model.write(QByteArrayView("y"));
    QCOMPARE(model.background(0, 1), TerminalColor());
    QCOMPARE(model.foreground(0, 1), TerminalColor());
}

QTEST_GUILESS_MAIN(TestTerminalColour)
#include "tst_terminalcolour.moc"
