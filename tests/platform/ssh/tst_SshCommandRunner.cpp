// Commands through one long-lived shell of a real sshd: each command's exact bytes and
// status, commands that fail or hang, the end of the connection, and servers whose forced
// command leaves no shell to feed.

#include "SshTestUtil.h"

#include "platform/ssh/SshCommandRunner.h"

#include <QDir>
#include <QSignalSpy>

using namespace tavrix;
using namespace tavrix::test;
using Lane = SshCommandRunner::Lane;

namespace {

using RunnerResult = std::optional<Result<SshExecResult>>;

RunnerResult runnerRun(SshCommandRunner &runner, const QString &command, Lane lane = Lane::InTurn)
{
    return await(runner.run(command, lane), 60000);
}

// The shell's process id as the commands see it: the same for every command of one shell.
QByteArray runnerShellPid(SshCommandRunner &runner)
{
    const RunnerResult result = runnerRun(runner, QStringLiteral("echo $$"));
    return result && result->ok() ? result->value().output.trimmed() : QByteArray();
}

} // namespace

class TestSshCommandRunner : public QObject {
    Q_OBJECT

    SshdPeer peer;
    std::unique_ptr<SshConnection> connection;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        connection = connectTo(passwordOptions(peer));
        QVERIFY(connection);
    }
    void cleanupTestCase()
    {
        connection.reset();
        peer.stop();
    }

    void exactBytes_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("status");
        QTest::newRow("no trailing newline") << QStringLiteral("printf abc") << QByteArray("abc") << 0;
        QTest::newRow("empty") << QStringLiteral("true") << QByteArray() << 0;
        QTest::newRow("only newlines") << QStringLiteral("printf '\\n\\n'") << QByteArray("\n\n") << 0;
        QTest::newRow("binary") << QStringLiteral("printf '\\001\\002\\376\\377\\015x'")
                                << QByteArray("\x01\x02\xfe\xff\rx") << 0;
        QTest::newRow("utf-8") << QStringLiteral("printf '%s\\n' 'grüße 你好'") << QStringLiteral("grüße 你好\n").toUtf8()
                               << 0;
        QTest::newRow("quotes") << QStringLiteral("echo 'it'\\''s' \"a \\\"b\\\"\"") << QByteArray("it's a \"b\"\n")
                                << 0;
        QTest::newRow("marker of another runner")
            << QStringLiteral("printf 'tavrix-0123456789abcdef0123456789abcdef-done 0\\nafter\\n'")
            << QByteArray("tavrix-0123456789abcdef0123456789abcdef-done 0\nafter\n") << 0;
        QTest::newRow("standard error dropped") << QStringLiteral("echo out; echo err >&2; exit 3") << QByteArray("out\n")
                                                << 3;
        QTest::newRow("exec at the end") << QStringLiteral("x=5; exec printf \"$x\"") << QByteArray("5") << 0;
    }

    // Both lanes give each command its own bytes and status, nothing of the shell's.
    void exactBytes()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, expected);
        QFETCH(int, status);
        SshCommandRunner runner(*connection);
        for (const Lane lane : {Lane::InTurn, Lane::Beside}) {
            const RunnerResult result = runnerRun(runner, command, lane);
            QVERIFY(result);
            QVERIFY2(result->ok(), result->ok() ? "" : qPrintable(result->error().message));
            QCOMPARE(result->value().output, expected);
            QCOMPARE(result->value().exitStatus, std::optional<int>(status));
        }
        QVERIFY(runner.shellReady());
        QVERIFY(!runner.runsOwnChannels());
    }

    // One shell serves them all, and nothing one command sets is seen by the next.
    void oneShellNoStateCarried()
    {
        SshCommandRunner runner(*connection);
        const QByteArray pid = runnerShellPid(runner);
        QVERIFY(!pid.isEmpty());
        const RunnerResult set = runnerRun(runner, QStringLiteral("tavrix_x=1; export tavrix_y=2; cd /; umask 077"));
        QVERIFY(set && set->ok());
        const RunnerResult seen = runnerRun(runner, QStringLiteral("echo \"${tavrix_x:-unset} ${tavrix_y:-unset} $(pwd) $(umask)\""));
        QVERIFY(seen && seen->ok());
        const QString home = QDir(SshdPeer::homeDir()).canonicalPath();
        QVERIFY2(seen->value().output.startsWith(QByteArray("unset unset " + home.toUtf8() + ' ')), seen->value().output.constData());
        QVERIFY(!seen->value().output.contains("0077"));
        QCOMPARE(runnerShellPid(runner), pid);
    }

    // A command of Scope::Shell runs in the shell itself: what it sets stays, its bytes
    // and status are its own, it reads no input of the shell's; one that ends the shell
    // fails, and the next command gets a new shell.
    void inTheShellItself()
    {
        SshCommandRunner runner(*connection);
        const QByteArray pid = runnerShellPid(runner);
        QVERIFY(!pid.isEmpty());
        const auto inShell = [&runner](const QString &command) {
            return await(runner.run(command, Lane::InTurn, {}, SshCommandRunner::Scope::Shell), 60000);
        };
        const QString parent = QStringLiteral("sh -c 'echo $PPID'");
        const RunnerResult direct = inShell(parent);
        QVERIFY(direct && direct->ok());
        QCOMPARE(direct->value().output.trimmed(), pid);
        const RunnerResult below = runnerRun(runner, parent);
        QVERIFY(below && below->ok());
        QVERIFY(below->value().output.trimmed() != pid);

        const RunnerResult set = inShell(QStringLiteral("tavrix_kept=5; printf 'a\\nb'; echo err >&2; false"));
        QVERIFY(set && set->ok());
        QCOMPARE(set->value().output, QByteArray("a\nb"));
        QCOMPARE(set->value().exitStatus, std::optional<int>(1));
        const RunnerResult input = inShell(QStringLiteral("read -r tavrix_in; echo \"[${tavrix_in-}] $tavrix_kept\""));
        QVERIFY(input && input->ok());
        QCOMPARE(input->value().output, QByteArray("[] 5\n"));
        QCOMPARE(runnerShellPid(runner), pid);

        const RunnerResult ended = inShell(QStringLiteral("exit 3"));
        QVERIFY(ended && !ended->ok());
        const QByteArray next = runnerShellPid(runner);
        QVERIFY(!next.isEmpty() && next != pid);
        QVERIFY(!runner.runsOwnChannels());
    }

    // A large output arrives whole.
    void largeOutput()
    {
        SshCommandRunner runner(*connection);
        const RunnerResult result = runnerRun(runner, QStringLiteral("head -c 3000000 /dev/zero | tr '\\000' x; echo"));
        QVERIFY(result && result->ok());
        QCOMPARE(result->value().output.size(), 3000001);
        QCOMPARE(result->value().output.count('x'), 3000000);
    }

    // A command that fails, reads standard input or is not even sh leaves the shell to the next.
    void failureDoesNotBreakTheNext_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("exit status") << QStringLiteral("exit 7") << QByteArray();
        QTest::newRow("reads standard input") << QStringLiteral("cat; read line; echo \"got:$line\"")
                                              << QByteArray("got:\n");
        QTest::newRow("syntax error") << QStringLiteral("if then fi (") << QByteArray();
        QTest::newRow("unclosed quote") << QStringLiteral("echo 'abc") << QByteArray();
        QTest::newRow("kills its subshell") << QStringLiteral("kill -9 $(sh -c 'echo $PPID')") << QByteArray();
        QTest::newRow("closes its output") << QStringLiteral("exec >&-; echo gone") << QByteArray();
    }

    void failureDoesNotBreakTheNext()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, expected);
        SshCommandRunner runner(*connection);
        const QByteArray pid = runnerShellPid(runner);
        const RunnerResult failed = runnerRun(runner, command);
        QVERIFY(failed && failed->ok());
        QCOMPARE(failed->value().output, expected);
        const RunnerResult next = runnerRun(runner, QStringLiteral("echo next"));
        QVERIFY(next && next->ok());
        QCOMPARE(next->value().output, QByteArray("next\n"));
        QCOMPARE(runnerShellPid(runner), pid);
    }

    // Commands in turn end in the order given; one beside them does not hold them up.
    void orderAndBeside()
    {
        SshCommandRunner runner(*connection);
        QVERIFY(!runnerShellPid(runner).isEmpty());
        QStringList ended;
        auto slow = std::make_shared<RunnerResult>();
        detail::storeResult(runner.run(QStringLiteral("sleep 2; echo slow"), Lane::Beside), slow);
        std::vector<std::shared_ptr<RunnerResult>> quick;
        int started = 0;
        for (int i = 0; i < 5; ++i) {
            quick.push_back(std::make_shared<RunnerResult>());
            detail::storeResult(runner.run(QStringLiteral("echo %1").arg(i), Lane::InTurn, [&started] { ++started; }),
                                quick.back());
        }
        // Only the first command of the turn is sent at once; the others wait for it.
        QCOMPARE(started, 1);
        QVERIFY(QTest::qWaitFor([&] { return quick.back()->has_value(); }, 60000));
        QCOMPARE(started, 5);
        QVERIFY(!slow->has_value());
        for (int i = 0; i < 5; ++i) {
            QVERIFY((*quick[size_t(i)])->ok());
            QCOMPARE((*quick[size_t(i)])->value().output, QByteArray::number(i) + '\n');
        }
        QVERIFY(QTest::qWaitFor([&] { return slow->has_value(); }, 60000));
        QVERIFY((*slow)->ok());
        QCOMPARE((*slow)->value().output, QByteArray("slow\n"));
    }

    // A command that hangs fails at the time-out; the next runs in a new shell.
    void hangHitsTheDeadline()
    {
        SshCommandRunner runner(*connection);
        runner.setTimeouts(SshCommandRunner::DefaultOpenTimeout, std::chrono::milliseconds(1500));
        const QByteArray pid = runnerShellPid(runner);
        QVERIFY(!pid.isEmpty());
        for (const Lane lane : {Lane::InTurn, Lane::Beside}) {
            auto hung = std::make_shared<RunnerResult>();
            detail::storeResult(runner.run(QStringLiteral("sleep 60"), lane), hung);
            auto queued = std::make_shared<RunnerResult>();
            detail::storeResult(runner.run(QStringLiteral("echo queued"), lane), queued);
            QVERIFY(QTest::qWaitFor([&] { return hung->has_value(); }, 30000));
            QVERIFY(!(*hung)->ok());
            QVERIFY(QTest::qWaitFor([&] { return queued->has_value(); }, 30000));
            QVERIFY((*queued)->ok());
            QCOMPARE((*queued)->value().output, QByteArray("queued\n"));
        }
        const QByteArray after = runnerShellPid(runner);
        QVERIFY(!after.isEmpty());
        QVERIFY(after != pid);
        QVERIFY(!runner.runsOwnChannels());
    }

    // The connection drops: what runs and what waits fails, and nothing is left hanging.
    void endsWithTheConnection()
    {
        auto own = connectTo(passwordOptions(peer));
        QVERIFY(own);
        SshCommandRunner runner(*own);
        QVERIFY(!runnerShellPid(runner).isEmpty());
        std::vector<std::shared_ptr<RunnerResult>> runs;
        for (const Lane lane : {Lane::InTurn, Lane::InTurn, Lane::Beside, Lane::Beside}) {
            runs.push_back(std::make_shared<RunnerResult>());
            detail::storeResult(runner.run(QStringLiteral("sleep 60"), lane), runs.back());
        }
        QSignalSpy lost(own.get(), &SshConnection::disconnected);
        peer.dropConnections();
        QVERIFY(lost.wait(30000));
        QVERIFY(QTest::qWaitFor(
            [&] { return std::all_of(runs.begin(), runs.end(), [](const auto &r) { return r->has_value(); }); },
            30000));
        for (const auto &run : runs)
            QVERIFY(!(*run)->ok());
        const RunnerResult later = runnerRun(runner, QStringLiteral("echo never"));
        QVERIFY(later && !later->ok());
        // Every connection of the peer went; the next tests get a new one.
        connection = connectTo(passwordOptions(peer));
        QVERIFY(connection);
    }

    // The runner goes first: what waits fails at once, the connection stays usable.
    void runnerGoesFirst()
    {
        auto runner = std::make_unique<SshCommandRunner>(*connection);
        QVERIFY(!runnerShellPid(*runner).isEmpty());
        auto hung = std::make_shared<RunnerResult>();
        detail::storeResult(runner->run(QStringLiteral("sleep 60")), hung);
        auto queued = std::make_shared<RunnerResult>();
        detail::storeResult(runner->run(QStringLiteral("echo queued")), queued);
        runner.reset();
        QVERIFY(QTest::qWaitFor([&] { return hung->has_value() && queued->has_value(); }, 30000));
        QVERIFY(!(*hung)->ok());
        QVERIFY(!(*queued)->ok());
        const auto still = await(connection->exec(QStringLiteral("echo still")));
        QVERIFY(still && still->ok());
        QCOMPARE(still->value().output, QByteArray("still\n"));
    }

    // Servers whose forced command runs each command with standard input closed, or keeps
    // the input to itself: no shell can be fed, and every command gets a channel of its own.
    void fallsBackToOwnChannels_data()
    {
        QTest::addColumn<QString>("forced");
        QTest::newRow("input closed") << QStringLiteral("(eval \"$SSH_ORIGINAL_COMMAND\") </dev/null");
        QTest::newRow("input swallowed") << QStringLiteral("(eval \"$SSH_ORIGINAL_COMMAND\") </dev/null; s=$?; cat >/dev/null; exit $s");
    }

    void fallsBackToOwnChannels()
    {
        QFETCH(QString, forced);
        SshdPeer peer{{QStringLiteral("ForceCommand /bin/sh -c '") + forced + u'\''}};
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        auto connection = connectTo(passwordOptions(peer));
        QVERIFY(connection);
        SshCommandRunner runner(*connection);
        runner.setTimeouts(std::chrono::milliseconds(2000), SshCommandRunner::DefaultRunTimeout);
        QSignalSpy fellBack(&runner, &SshCommandRunner::fellBack);
        std::vector<std::shared_ptr<RunnerResult>> runs;
        for (const Lane lane : {Lane::InTurn, Lane::Beside, Lane::InTurn}) {
            runs.push_back(std::make_shared<RunnerResult>());
            detail::storeResult(runner.run(QStringLiteral("printf 'x%s' $$; exit 4"), lane), runs.back());
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return std::all_of(runs.begin(), runs.end(), [](const auto &r) { return r->has_value(); }); },
            60000));
        QCOMPARE(fellBack.size(), 1);
        QVERIFY(runner.runsOwnChannels());
        QSet<QByteArray> pids;
        for (const auto &run : runs) {
            QVERIFY2((*run)->ok(), (*run)->ok() ? "" : qPrintable((*run)->error().message));
            QVERIFY((*run)->value().output.startsWith('x'));
            QCOMPARE((*run)->value().exitStatus, std::optional<int>(4));
            pids.insert((*run)->value().output);
        }
        // A shell each.
        QCOMPARE(pids.size(), 3);
        const RunnerResult after = runnerRun(runner, QStringLiteral("echo after"));
        QVERIFY(after && after->ok());
        QCOMPARE(after->value().output, QByteArray("after\n"));
    }
};

QTEST_GUILESS_MAIN(TestSshCommandRunner)
#include "tst_SshCommandRunner.moc"
