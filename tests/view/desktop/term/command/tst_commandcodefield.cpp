/*
 * Checks how snippet code is coloured, in two data-driven tests. The first asks the lexer for the
 * styles of a whole text and looks at one position in it, which pins down both the word lists and
 * the precedence between words, quotes, comments and placeholders. The second builds a lexer for a
 * dark or light theme and compares colours and fonts with fixed values. No editor widget is
 * created.
 */
#include "view/desktop/term/command/CommandCodeField.h"

#include <QtTest>

using namespace tavrix;

// The shell colouring of snippet code: which style each piece of text gets, and how the
// snippet words look in both themes.
class TestCommandCodeField : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The position counts from zero: in "ps | grep x" index 5 is the g of grep. Some rows point
    // into the middle of a word, to show that the style covers more than its first letter.
    void stylesOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("style");
        QTest::newRow("grep") << QStringLiteral("ps | grep x") << 5 << int(CommandShellLexer::WordDanger);
        QTest::newRow("rm") << QStringLiteral("rm -f a") << 0 << int(CommandShellLexer::WordDanger);
        QTest::newRow("mv") << QStringLiteral("mv a b") << 1 << int(CommandShellLexer::WordDanger);
        QTest::newRow("ls") << QStringLiteral("ls -la") << 0 << int(CommandShellLexer::WordList);
        QTest::newRow("mkdir") << QStringLiteral("mkdir d") << 2 << int(CommandShellLexer::WordPath);
        QTest::newRow("chown") << QStringLiteral("chown u f") << 0 << int(CommandShellLexer::WordPath);
        QTest::newRow("vi") << QStringLiteral("vi f") << 1 << int(CommandShellLexer::WordShow);
        QTest::newRow("echo") << QStringLiteral("echo hi") << 0 << int(CommandShellLexer::WordShow);
        QTest::newRow("open mark") << QStringLiteral("ls {[$d]}") << 3 << int(CommandShellLexer::Placeholder);
        QTest::newRow("dollar") << QStringLiteral("ls {[$d]}") << 5 << int(CommandShellLexer::Placeholder);
        QTest::newRow("close mark") << QStringLiteral("a }] b") << 3 << int(CommandShellLexer::Placeholder);
        QTest::newRow("ssb") << QStringLiteral("x (ssb:) y") << 4 << int(CommandShellLexer::Ssb);
        // Index 1 is where "grep" begins inside "xgrep"; the plain style there means that words
        // are matched whole.
        QTest::newRow("a word holding grep") << QStringLiteral("xgrep") << 1 << int(CommandShellLexer::Default);
        QTest::newRow("grep inside quotes") << QStringLiteral("echo 'grep'") << 7 << int(CommandShellLexer::Quoted);
        // Index 6 is the m of rm, a danger word elsewhere, so the comment wins over the word list.
        QTest::newRow("comment") << QStringLiteral("ls # rm all") << 6 << int(CommandShellLexer::Comment);
        QTest::newRow("option") << QStringLiteral("ls -la") << 4 << int(CommandShellLexer::Option);
        QTest::newRow("variable name") << QStringLiteral("echo $HOME") << 7 << int(CommandShellLexer::Variable);
        QTest::newRow("pipe") << QStringLiteral("a | b") << 2 << int(CommandShellLexer::Operator);
    }

    void stylesOfText()
    {
        QFETCH(QString, text);
        QFETCH(int, at);
        QFETCH(int, style);
        const QList<int> styles = CommandShellLexer::stylesOf(text);
        // One style per character. A mismatch ends the test here, before at() could read past the
        // end of a shorter list.
        QCOMPARE(styles.size(), text.size());
        QCOMPARE(styles.at(at), style);
    }

    void wordLooks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void wordLooks()
    {
        QFETCH(bool, dark);
        CommandShellLexer lexer(dark);
        // One table serves both themes, so these styles must look the same on dark and light
        // ground. List and show words share a colour and differ in italic against bold.
        const struct {
            int style;
            QColor color;
            bool bold;
            bool italic;
        } looks[] = {
            {CommandShellLexer::WordDanger, QColor(0xCC, 0x78, 0x32), true, false},
            {CommandShellLexer::WordList, QColor(0x68, 0x97, 0xBB), false, true},
            {CommandShellLexer::WordPath, QColor(0x4E, 0x9A, 0x06), true, false},
            {CommandShellLexer::WordShow, QColor(0x68, 0x97, 0xBB), true, false},
            {CommandShellLexer::Placeholder, QColor(0xEE, 0xA8, 0x4D), true, false},
        };
        for (const auto &look : looks) {
            QCOMPARE(lexer.color(look.style), look.color);
            QCOMPARE(lexer.font(look.style).bold(), look.bold);
            QCOMPARE(lexer.font(look.style).italic(), look.italic);
        }
        QVERIFY(lexer.font(CommandShellLexer::Ssb).bold());
        // The plain text is light on the dark ground and dark on the light one.
        QCOMPARE(lexer.color(CommandShellLexer::Default).lightness() > 128, dark);
    }
};

QTEST_MAIN(TestCommandCodeField)
#include "tst_commandcodefield.moc"
