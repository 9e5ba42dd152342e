#include "core/model/command/CommandParameter.h"

#include <QtTest>

using namespace tavrix;

// A parameter as the placeholders of a command text give it: start, end, content, name.
using ParamRow = QList<CommandParameter>;
Q_DECLARE_METATYPE(ParamRow)

class TestCommandParameter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placeholdersOfACommand_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<ParamRow>("params");
        QTest::newRow("two side by side") << QStringLiteral("{[$a]}{[$b]}")
                                          << ParamRow{{0, 6, "{[$a]}", "a"}, {6, 12, "{[$b]}", "b"}};
        QTest::newRow("one written twice") << QStringLiteral("{[$a]} {[$a]}")
                                           << ParamRow{{0, 6, "{[$a]}", "a"}, {7, 13, "{[$a]}", "a"}};
        QTest::newRow("empty name") << QStringLiteral("{[$]}") << ParamRow{{0, 5, "{[$]}", ""}};
        QTest::newRow("name ends at the first close") << QStringLiteral("{[$a]x]}")
                                                      << ParamRow{{0, 8, "{[$a]x]}", "a]x"}};
        QTest::newRow("line break inside") << QStringLiteral("echo {[$a\nb]}") << ParamRow{};
        QTest::newRow("CR inside") << QStringLiteral("echo {[$a\rb]}") << ParamRow{};
        QTest::newRow("line separator inside") << QStringLiteral("echo {[$a\u2028b]}") << ParamRow{};
        QTest::newRow("paragraph separator inside") << QStringLiteral("echo {[$a\u2029b]}") << ParamRow{};
        QTest::newRow("blank after the open") << QStringLiteral("echo {[ $a]}") << ParamRow{};
        QTest::newRow("default command") << QStringLiteral("ps -rf | grep {[$进程名称]}")
                                         << ParamRow{{14, 23, "{[$进程名称]}", "进程名称"}};
        // U+2000B is two UTF-16 units: offsets count units, not characters.
        QTest::newRow("wide character before") << QStringLiteral("𠀋 {[$x]}") << ParamRow{{3, 9, "{[$x]}", "x"}};
        QTest::newRow("next line") << QStringLiteral("cd /\nls {[$d]}") << ParamRow{{8, 14, "{[$d]}", "d"}};
        QTest::newRow("none") << QStringLiteral("ls -la") << ParamRow{};
    }

    void placeholdersOfACommand()
    {
        QFETCH(QString, code);
        QFETCH(ParamRow, params);
        const QList<CommandParameter> found = CommandParameter::parse(code);
        QCOMPARE(found.size(), params.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            QCOMPARE(found[i].start, params[i].start);
            QCOMPARE(found[i].end, params[i].end);
            QCOMPARE(found[i].content, params[i].content);
            QCOMPARE(found[i].paramName, params[i].paramName);
            QCOMPARE(code.mid(found[i].start, found[i].end - found[i].start), found[i].content);
        }
    }
};

QTEST_MAIN(TestCommandParameter)
#include "tst_commandparameter.moc"
