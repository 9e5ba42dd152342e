/*
 * Drives the dialog that sends a stored snippet to terminal tabs, first as plain text substitution
 * and then against live shells. A test stores a snippet as the command in use, opens the dialog,
 * types into its parameter fields and clicks a send button, while a tapped output handler records
 * the bytes and passes them on to the shell. A shell must have answered before it is tapped, so
 * that the record holds only what comes later. One sshd serves the whole run, while the fixture
 * starts and stops around each test function and data row.
 */
#include "core/session/TermIoRoute.h"
#include "core/logic/command/CommandLogic.h"
#include "platform/terminal/TerminalController.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/TermTestFixture.h"
#include "view/desktop/term/command/CommandCodeField.h"
#include "view/desktop/term/command/UseCommand.h"

#include <QLineEdit>
#include <QPushButton>

using namespace tavrix;
using namespace tavrix::test;

using UseParams = std::optional<QList<CommandParameter>>;
// Lets the optional list travel as a test data column, where a missing list and an empty list are
// separate cases.
Q_DECLARE_METATYPE(UseParams)

namespace {

// The console lines printed while it lives.
class ConsoleLines {
public:
    ConsoleLines()
    {
        // The list is shared by all instances, so lines from an earlier one are dropped before the
        // new handler goes in.
        s_lines.clear();
        // Qt takes a plain function pointer here, so the lambda cannot capture anything and has to
        // write to a static list. Messages are not passed on to the previous handler meanwhile.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            s_lines.append(text);
        });
    }
    // Also runs when a failed check leaves the test early, so the handler does not stay in place
    // for later tests.
    ~ConsoleLines() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

} // namespace

// The send dialog: the substitution rules, and what reaches real shells of the local sshd.
class TestUseCommand : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;

    // The parameters are parsed from the same code the model carries, so the dialog's fields match
    // its placeholders. Every snippet shares the id c1.
    static std::shared_ptr<CommandModel> snippet(const QString &code)
    {
        auto command = std::make_shared<CommandModel>();
        command->id = QStringLiteral("c1");
        command->name = QStringLiteral("snippet");
        command->code = code;
        command->codeParams = CommandParameter::parse(code);
        return command;
    }
    // Gives null when no dialog opens or it holds no such widget. The widget belongs to the
    // dialog, so the caller must not delete it.
    UseCommand *openFor(const std::shared_ptr<CommandModel> &command)
    {
        // Has to come before open(), which takes no argument and so can learn of the snippet only
        // from shared state.
        ServiceContainer::instance().ensure<CommandLogic>()->state->usingCommand.set(command);
        BlurredDialog *dialog = UseCommand::open();
        return dialog ? dialog->findChild<UseCommand *>() : nullptr;
    }
    // Records each tab's bytes on their way to its shell, and the order tabs are reached in.
    struct Wire {
        QMap<QString, QByteArray> bytes;
        // Gets one entry per handler call, not per tab: a send split into two writes would list
        // its tab twice.
        QStringList reached;
    };
    // Replaces the tab's output handler. A failed check in here returns only from this helper, and
    // the calling test goes on.
    static void tap(Wire &wire, const std::shared_ptr<TermModel> &tab)
    {
        TermIoRoute *route = tab->ioRoute();
        QVERIFY(route);
        tab->terminal()->setOutputHandler([&wire, route, key = tab->tabKey](QByteArrayView b) {
            wire.bytes[key].append(b.data(), b.size());
            wire.reached.append(key);
            // Without this the bytes would be recorded but never reach the shell, and the tests
            // could not wait for its output.
            route->sendInput(b);
        });
    }
    // Gives a tab whose shell has already run a command and is back at its prompt, or null as soon
    // as one step fails.
    std::shared_ptr<TermModel> openShell()
    {
        const auto host = fixture.addHost(peer);
        if (!host)
            return nullptr;
        auto tab = fixture.open(host, TermLogic::MainRow);
        if (!tab || tab->termStatus.value() != TermModel::StatusOk)
            return nullptr;
        // The answer alone is not enough: the prompt comes after it, and a test that sends before
        // then would race the shell.
        if (ask(*tab, QStringLiteral("echo ready")) != QStringLiteral("ready") || !waitForPrompt(*tab))
            return nullptr;
        return tab;
    }

private Q_SLOTS:
    // If this fails, Qt Test runs none of the test functions, so they can rely on the sshd being
    // up.
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    }

    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    // Values belong to parameters by position: the first value fills the first entry's placeholder
    // text, and so on.
    void substitution_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<UseParams>("params");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("result");
        const QString ps = QStringLiteral("ps -rf | grep {[$进程名称]}");
        QTest::newRow("default command") << ps << UseParams(CommandParameter::parse(ps)) << QStringList{"nginx"}
                                         << QStringLiteral("ps -rf | grep nginx");
        // The space before the placeholder stays, so the result ends in a blank.
        QTest::newRow("empty field removes its placeholder")
            << ps << UseParams(CommandParameter::parse(ps)) << QStringList{""} << QStringLiteral("ps -rf | grep ");
        // Both entries have the same text, so x fills both places and nothing is left for y to
        // replace.
        const QString twice = QStringLiteral("echo {[$a]}-{[$a]}");
        QTest::newRow("written twice: the first field wins")
            << twice << UseParams(CommandParameter::parse(twice)) << QStringList{"x", "y"} << QStringLiteral("echo x-x");
        // Replacement runs in order over the text as it stands. After the first value the text is
        // "{[$b]}! {[$b]}", and z then fills both places, the inserted one included.
        const QString chain = QStringLiteral("{[$a]} {[$b]}");
        QTest::newRow("a value holding a later placeholder")
            << chain << UseParams(CommandParameter::parse(chain)) << QStringList{"{[$b]}!", "z"} << QStringLiteral("z! z");
        QTest::newRow("no parameters") << QStringLiteral("uptime") << UseParams(QList<CommandParameter>{})
                                       << QStringList{} << QStringLiteral("uptime");
        // Without a list the placeholder is left in the text as it is.
        QTest::newRow("null parameters") << QStringLiteral("ls {[$d]}") << UseParams() << QStringList{}
                                         << QStringLiteral("ls {[$d]}");
        // Replacing the empty text would put the value between every two characters.
        QTest::newRow("an entry without placeholder text is skipped")
            << QStringLiteral("ls {[$d]}")
            << UseParams(QList<CommandParameter>{{0, 0, QString(), QStringLiteral("x")}, {3, 9, "{[$d]}", "d"}})
            << QStringList{"X", "/tmp"} << QStringLiteral("ls /tmp");
    }

    void substitution()
    {
        QFETCH(QString, code);
        QFETCH(UseParams, params);
        QFETCH(QStringList, values);
        QFETCH(QString, result);
        QCOMPARE(UseCommand::substitute(code, params, values), result);
    }

    void fieldsFollowTheStoredCode()
    {
        UseCommand *dialog = openFor(snippet(QStringLiteral("ps -rf | grep {[$进程名称]}")));
        QVERIFY(dialog);
        QCOMPARE(dialog->paramFields().size(), 1);
        QCOMPARE(dialog->paramFields().first()->placeholderText(), QStringLiteral("进程名称"));
        // Unchanged until a field changes.
        QCOMPARE(dialog->codeField()->text(), QStringLiteral("ps -rf | grep {[$进程名称]}"));
        // A hand edit does not last: the next field change builds the text from the stored code
        // again, so these words vanish.
        dialog->codeField()->setText(QStringLiteral("edited by hand"));
        QTest::keyClicks(dialog->paramFields().first(), QStringLiteral("nginx"));
        QCOMPARE(dialog->codeField()->text(), QStringLiteral("ps -rf | grep nginx"));
        // A click into a field counts as a change too.
        UseCommand *second = openFor(snippet(QStringLiteral("ls {[$d]}")));
        QVERIFY(second);
        // The field is still empty, so the click alone turns "ls {[$d]}" into "ls ".
        QTest::mouseClick(second->paramFields().first(), Qt::LeftButton);
        QTRY_COMPARE(second->codeField()->text(), QStringLiteral("ls "));
        // Without parameters: no label and no field.
        UseCommand *plain = openFor(snippet(QStringLiteral("uptime")));
        QVERIFY(plain->paramFields().isEmpty());
        QVERIFY(!plain->findChild<QWidget *>(QStringLiteral("useCommandParamsLabel"))->isVisible());
    }

    // The current key names a tab that is not in the map, while another tab is open. The dialog
    // must close without falling back to that other tab.
    void currentWithoutATabSendsNothing()
    {
        auto terminal = std::make_unique<TerminalModel>();
        auto controller = std::make_unique<TerminalController>(terminal.get());
        const auto host = fixture.addUnreachableHost();
        // The controller was built on the raw terminal pointer, which stays valid because moving
        // the unique_ptr does not move the terminal.
        auto model = std::make_shared<TermModel>(std::move(terminal), host, QStringLiteral("k1"), std::move(controller),
                                                 nullptr);
        QByteArray sent;
        model->terminal()->setOutputHandler([&sent](QByteArrayView b) { sent.append(b.data(), b.size()); });
        fixture.term->state->terms.insert(QStringLiteral("k1"), model);
        fixture.term->state->currentKey.set(QStringLiteral("gone"));
        UseCommand *dialog = openFor(snippet(QStringLiteral("ls")));
        QVERIFY(dialog);
        // The dialog may be deleted as it closes, so the guarded pointer turns null instead of
        // dangling while the check polls.
        QPointer<QWidget> box(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("useSendCurrentButton")), Qt::LeftButton);
        QTRY_VERIFY(!box || !box->isVisible());
        QVERIFY(sent.isEmpty());
        fixture.term->state->terms.remove(QStringLiteral("k1"));
    }

    void bracketedPasteWaitsForEnter()
    {
        const auto tab = openShell();
        QVERIFY(tab);
        // bash switches bracketed paste on as it shows its prompt.
        QTRY_VERIFY_WITH_TIMEOUT(tab->terminal()->bracketedPasteMode(), 10000);
        Wire wire;
        tap(wire, tab);
        UseCommand *dialog = openFor(snippet(QStringLiteral("ps -rf | grep {[$进程名称]}")));
        QVERIFY(dialog);
        QPointer<QWidget> shown(dialog);
        QTest::keyClicks(dialog->paramFields().first(), QStringLiteral("nginx"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("useSendCurrentButton")), Qt::LeftButton);
        // The newline sits inside the paste markers, so bash takes it as text and does not run the
        // line. The comparison follows the click directly, so the send must be done by then.
        QCOMPARE(wire.bytes.value(tab->tabKey), QByteArray("\x1b[200~ps -rf | grep nginx\n\x1b[201~"));
        QTRY_VERIFY(!shown || !shown->isVisible());
        // Held by bash until Enter: the command line is on screen, nothing ran yet.
        QTRY_VERIFY(terminalLines(*tab).last().endsWith(QStringLiteral("ps -rf | grep nginx"))
                    || terminalLines(*tab).filter(QStringLiteral("ps -rf | grep nginx")).size() == 1);

        // A snippet that holds the end marker cannot end the paste early.
        wire.bytes.clear();
        // An empty line is just Enter: it runs the held command and brings the shell back to a
        // prompt.
        typeLine(*tab, QString());
        QVERIFY(waitForPrompt(*tab));
        QTRY_VERIFY_WITH_TIMEOUT(tab->terminal()->bracketedPasteMode(), 10000);
        // Drops what the Enter may have left in the record, so that only the dialog's bytes are
        // examined below.
        wire.bytes.clear();
        UseCommand *sneaky = openFor(snippet(QStringLiteral("echo one\x1b[201~echo two")));
        QTest::mouseClick(sneaky->findChild<QPushButton *>(QStringLiteral("useSendCurrentButton")), Qt::LeftButton);
        const QByteArray bytes = wire.bytes.value(tab->tabKey);
        QVERIFY(bytes.startsWith("\x1b[200~"));
        QVERIFY(bytes.endsWith("\x1b[201~"));
        // The one end marker left is the closing one, so the marker inside the snippet was taken
        // out before sending.
        QCOMPARE(bytes.count("\x1b[201~"), 1);
        // Still one pasted line: it runs as a whole once Enter comes, never as "echo two".
        typeLine(*tab, QString());
        // With the marker gone the two halves join to "echo oneecho two", which prints "oneecho
        // two". A line "two" would mean the second half ran by itself.
        QVERIFY2(waitForLine(*tab, QStringLiteral("oneecho two")), qPrintable(terminalLines(*tab).join(u'\n')));
        QVERIFY(!terminalLines(*tab).contains(QStringLiteral("two")));
    }

    void withoutBracketedPasteItRuns()
    {
        const auto tab = openShell();
        QVERIFY(tab);
        typeLine(*tab, QStringLiteral("bind 'set enable-bracketed-paste off'"));
        // A full round trip shows that bash has processed the bind before the mode is checked.
        QCOMPARE(ask(*tab, QStringLiteral("echo off")), QStringLiteral("off"));
        QTRY_VERIFY(!tab->terminal()->bracketedPasteMode());
        Wire wire;
        tap(wire, tab);
        UseCommand *dialog = openFor(snippet(QStringLiteral("echo {[$x]}\r\necho b-$((2+3))")));
        QVERIFY(dialog);
        // The sum tells output from echo: the typed line shows "$((6*7))", and "ran-42" appears
        // only if the shell ran it.
        QTest::keyClicks(dialog->paramFields().first(), QStringLiteral("ran-$((6*7))"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("useSendCurrentButton")), Qt::LeftButton);
        // The CRLF becomes a single newline and one more is added at the end, so the last line
        // runs too. No paste markers are sent.
        QCOMPARE(wire.bytes.value(tab->tabKey), QByteArray("echo ran-$((6*7))\necho b-$((2+3))\n"));
        // No Enter needed: both lines ran.
        QVERIFY2(waitForLine(*tab, QStringLiteral("ran-42")), qPrintable(terminalLines(*tab).join(u'\n')));
        QVERIFY(waitForLine(*tab, QStringLiteral("b-5")));
    }

    void allReachesEveryTabMainRowFirst()
    {
        const auto host = fixture.addHost(peer);
        QVERIFY(host);
        // A braced list is evaluated from left to right, so the indexes follow the order of
        // opening: main, split, main.
        const QList<std::shared_ptr<TermModel>> tabs{fixture.open(host, TermLogic::MainRow),
                                                     fixture.open(host, TermLogic::SplitRow),
                                                     fixture.open(host, TermLogic::MainRow)};
        Wire wire;
        for (const auto &tab : tabs) {
            QVERIFY(tab);
            QCOMPARE(ask(*tab, QStringLiteral("echo ready")), QStringLiteral("ready"));
            tap(wire, tab);
        }
        UseCommand *dialog = openFor(snippet(QStringLiteral("echo all-$((40+2))")));
        QVERIFY(dialog);
        // Created just before the click, so that lines printed while the tabs were opening are not
        // collected.
        ConsoleLines console;
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("useSendAllButton")), Qt::LeftButton);
        const QStringList printed = ConsoleLines::lines();
        // Both main row tabs come before the split one although it was opened second, so the order
        // is 0, 2, 1.
        QCOMPARE(wire.reached, (QStringList{tabs.at(0)->tabKey, tabs.at(2)->tabKey, tabs.at(1)->tabKey}));
        for (const auto &tab : tabs) {
            QVERIFY(std::any_of(printed.begin(), printed.end(), [&](const QString &line) {
                return line.startsWith(QStringLiteral("Key: ") + tab->tabKey + QStringLiteral(", Value: "));
            }));
            // Runs the line where bash holds it as a paste; where it has already run, this only
            // gives a new prompt.
            typeLine(*tab, QString());
            QVERIFY2(waitForLine(*tab, QStringLiteral("all-42")), qPrintable(terminalLines(*tab).join(u'\n')));
            QCOMPARE(ask(*tab, QStringLiteral("echo after")), QStringLiteral("after"));
            // Counted after a later command has answered, so a second run of the snippet would be
            // on screen by now.
            QCOMPARE(terminalLines(*tab).count(QStringLiteral("all-42")), 1);
        }
        // A value is printed for each tab, and it must not carry the login password.
        for (const QString &line : printed)
            QVERIFY2(!line.contains(SshdPeer::password()), qPrintable(line));
    }
};

QTEST_MAIN(TestUseCommand)
#include "tst_usecommand.moc"
