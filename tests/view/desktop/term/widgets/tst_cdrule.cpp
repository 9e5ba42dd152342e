/*
 * Checks how a terminal line containing a cd command becomes the folder it leads to. The data rows
 * go through CdRule::argument, which picks the word after cd, and then CdRule::target, which
 * resolves that word against a base folder and a home folder. Two further tests cover a home that
 * is not known and the search for the last line of text in a TerminalModel. The cases work on
 * strings and on the terminal model's text; no folder is looked up on disk.
 */
#include "platform/terminal/TerminalModel.h"
#include "view/desktop/term/widgets/CdRule.h"

#include <QTest>

using namespace tavrix;

class TestCdRule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void target_data();
    void target();
    void unknownHomeLeadsNowhere();
    void lastCommandLine();
};

void TestCdRule::target_data()
{
    // One row is a terminal line, the folder it was typed in, the login's home and the folder
    // expected.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("checked"); // empty: no cd in the line
    const QString root = QStringLiteral("/root");
    const QString bob = QStringLiteral("/home/bob");
    QTest::newRow("absolute") << "[root@h ~]# cd /var/log"
                              << "/home" << root << "/var/log";
    // One .. drops the last part of the base: /usr/share becomes /usr, and lib is then added.
    QTest::newRow("parent then child") << "$ cd ../lib"
                                       << "/usr/share" << root << "/usr/lib";
    QTest::newRow("parent of a top folder") << "$ cd .."
                                            << "/opt" << root << "/";
    QTest::newRow("parent of the root") << "$ cd .."
                                        << "/" << root << "/";
    QTest::newRow("dots and slashes") << "$ cd ./a/./b/"
                                      << "/" << root << "/a/b";
    QTest::newRow("home of root") << "$ cd ~"
                                  << "/etc" << root << "/root";
    QTest::newRow("below home of root") << "$ cd ~/logs"
                                        << "/etc" << root << "/root/logs";
    QTest::newRow("home of another login") << "$ cd ~"
                                           << "/etc" << bob << "/home/bob";
    QTest::newRow("below home of another login") << "$ cd ~/logs"
                                                 << "/etc" << bob << "/home/bob/logs";
    QTest::newRow("home ending in a slash") << "$ cd ~/x"
                                            << "/etc"
                                            << "/home/bob/"
                                            << "/home/bob/x";
    QTest::newRow("home is the root") << "$ cd ~/x"
                                      << "/etc"
                                      << "/"
                                      << "/x";
    // A bare cd still counts as a cd: the argument is present but empty, and the base itself comes
    // back, not the home.
    QTest::newRow("bare cd checks the base") << "$ cd"
                                             << "/srv" << root << "/srv";
    // The match needs no word boundary: the cd inside abcd counts, leaving x as the argument.
    QTest::newRow("first cd anywhere") << "abcd x"
                                       << "/srv" << root << "/srv/x";
    // The first cd wins even inside the prompt: abcd01 yields 01, and the later cd /tmp is not
    // reached.
    QTest::newRow("cd in the host name first") << "[me@abcd01 ~]$ cd /tmp"
                                               << "/srv" << root << "/srv/01";
    QTest::newRow("only the first word") << "$ cd my dir"
                                         << "/srv" << root << "/srv/my";
    QTest::newRow("base ending in a slash") << "$ cd x"
                                            << "/srv/" << root << "/srv/x";
    // Dots and the trailing slash are resolved for relative arguments, as in ./a/./b/ above, but
    // an absolute one passes through untouched.
    QTest::newRow("absolute kept as typed") << "$ cd /a/../b/"
                                            << "/srv" << root << "/a/../b/";
    QTest::newRow("quote kept literal") << "$ cd it's"
                                        << "/srv" << root << "/srv/it's";
    QTest::newRow("shell characters kept literal") << "$ cd a;$(id)"
                                                   << "/srv" << root << "/srv/a;$(id)";
    // The tilde means home alone or before a slash; ~bob is joined to the base like a plain name.
    QTest::newRow("tilde user is a name") << "$ cd ~bob"
                                          << "/srv" << root << "/srv/~bob";
    QTest::newRow("upper case is no cd") << "$ CD /tmp"
                                         << "/srv" << root << "";
    QTest::newRow("no cd") << "$ ls -la"
                           << "/srv" << root << "";
}

void TestCdRule::target()
{
    QFETCH(QString, line);
    QFETCH(QString, base);
    QFETCH(QString, home);
    QFETCH(QString, checked);
    const std::optional<QString> argument = CdRule::argument(line);
    // Presence is compared first, so a row with an empty expected folder passes when no argument
    // is found, and target is then not called.
    QCOMPARE(argument.has_value(), !checked.isEmpty());
    if (argument)
        QCOMPARE(CdRule::target(*argument, base, home), std::optional<QString>(checked));
}

void TestCdRule::unknownHomeLeadsNowhere()
{
    // An empty home makes both tilde forms return nullopt rather than a path built on nothing.
    QCOMPARE(CdRule::target(QStringLiteral("~"), QStringLiteral("/etc"), QString()), std::nullopt);
    QCOMPARE(CdRule::target(QStringLiteral("~/x"), QStringLiteral("/etc"), QString()), std::nullopt);
    // A relative name does not need the home, so it still resolves.
    QCOMPARE(CdRule::target(QStringLiteral("x"), QStringLiteral("/etc"), QString()), std::optional<QString>(QStringLiteral("/etc/x")));
}

void TestCdRule::lastCommandLine()
{
    TerminalModel model(40, 6);
    model.write(QStringLiteral("Last login: today\r\n[root@h ~]# ls\r\nfile\r\n[root@h ~]# cd /var/log  "));
    // The two spaces typed after the path are cut from the result.
    QCOMPARE(CdRule::lastCommandLine(model), QStringLiteral("[root@h ~]# cd /var/log"));
    // Ten line breaks on a six-row screen push the command into the history, so the search must
    // pass over blank rows and go beyond the visible ones.
    for (int i = 0; i < 10; ++i)
        model.write(QStringLiteral("\r\n"));
    QCOMPARE(CdRule::lastCommandLine(model), QStringLiteral("[root@h ~]# cd /var/log"));
    // With nothing written there is no line to find, and the result is an empty string.
    TerminalModel empty;
    QCOMPARE(CdRule::lastCommandLine(empty), QString());
}

// No widget is created here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCdRule)
#include "tst_cdrule.moc"
