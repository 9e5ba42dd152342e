#include "TerminalInvariants.h"

#include <QRandomGenerator>
#include <QTest>

using namespace tavrix;

namespace {

// Bytes in the shape that trips terminals up: escape sequences with odd parameters, cut
// UTF-8, wide characters at the margin, control strings, scrolling regions and mode
// switches, mixed with plain text.
QByteArray hostileBytes(QRandomGenerator &rng, int pieces)
{
    static const char *const fragments[] = {
        "\x1b[",
        "\x1b]",
        "\x1bP",
        "\x1b\\",
        "\x07",
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b[?2004h",
        "\x1b[?25l",
        "\x1b[?25h",
        "\x1b[2J",
        "\x1b[K",
        "\x1b[L",
        "\x1b[M",
        "\x1b[P",
        "\x1b[@",
        "\x1b[r",
        "\x1b[3;5r",
        "\x1b[S",
        "\x1b[T",
        "\x1b"
        "M",
        "\x1b"
        "D",
        "\x1b"
        "c",
        "\x1b[6n",
        "\x1b[c",
        "\x1b[>c",
        "\x1b[5n",
        "\x1b[38;5;",
        "\x1b[48;2;",
        "\x1b[999;999H",
        "\x1b[0;0H",
        "\x1b[?7l",
        "\x1b[?7h",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b#8",
        "\r",
        "\n",
        "\t",
        "\b",
        "\x18",
        "你好",
        "\xe4\xbd",
        "\xa0",
        "\U0001F600",
        "e\u0301",
        "\xff\xfe",
        ";",
        "m",
        "H",
        "1",
        "99999",
        "\x1b[201~",
        "\x1b]8;;http://a\x1b\\",
        "\x1b(0lqk\x1b(B",
        "abcdefghij",
    };
    QByteArray out;
    for (int i = 0; i < pieces; ++i) {
        if (rng.bounded(4) == 0) {
            const int n = 1 + rng.bounded(8);
            for (int k = 0; k < n; ++k)
                out.append(char(rng.bounded(256)));
        } else {
            out.append(fragments[rng.bounded(int(std::size(fragments)))]);
        }
    }
    return out;
}

} // namespace

class TestTerminalRandomInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void invariantsHold_data();
    void invariantsHold();
    void foundSessions_data();
    void foundSessions();
};

void TestTerminalRandomInput::invariantsHold_data()
{
    QTest::addColumn<quint32>("seed");
    // Seed 11 once repeated a wide character past the last column inside libvterm.
    for (quint32 seed = 1; seed <= 64; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestTerminalRandomInput::invariantsHold()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    // Session steps read as the driver does; writes get the shaped bytes.
    QByteArray input;
    for (int step = 0; step < 400; ++step) {
        const int kind = rng.bounded(100);
        if (kind < 80) {
            const QByteArray bytes = hostileBytes(rng, 1 + rng.bounded(30));
            const QByteArray chunk = bytes.left(199);
            input.append(char(8)); // a write
            input.append(char(chunk.size() - 1));
            input.append(chunk);
        } else {
            for (int k = 0; k < 6; ++k)
                input.append(char(rng.bounded(256)));
        }
    }
    testing::SessionDriver driver;
    const QString fault = driver.run(reinterpret_cast<const quint8 *>(input.constData()), size_t(input.size()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// Sessions in the driver's format, cut down from inputs that once crashed or hung the
// model; the same bytes seed the fuzz target.
void TestTerminalRandomInput::foundSessions_data()
{
    QTest::addColumn<QByteArray>("session");
    QTest::newRow("C1 around a control in insert mode") << QByteArray::fromHex("08251b5b3468c2189572");
    QTest::newRow("wide repeat at the margin") << QByteArray::fromHex(
        "081e1b5b34383b1b5c1b5b721b1400fffee79ecb6f0d6de27f8ecdffffffff5b790d084ca4b9fe0ae4bda0e5a5bd1b5b3468"
        "1b28306c716b1b2842f09f98801b5b4b1b5b3939393b39393948616263646566341b5b4d");
    QTest::newRow("repeat before any text") << QByteArray::fromHex("08041b5b3562");
    QTest::newRow("too many parameters") << QByteArray::fromHex(
        "08041b5b013a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a3a838383838383838383838383295bff00"
        "838383838383838383838383830000");
}

void TestTerminalRandomInput::foundSessions()
{
    QFETCH(QByteArray, session);
    testing::SessionDriver driver;
    const QString fault = driver.run(reinterpret_cast<const quint8 *>(session.constData()), size_t(session.size()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

QTEST_GUILESS_MAIN(TestTerminalRandomInput)
#include "tst_terminalrandominput.moc"
