// The multiplexer on a real PTY shell of the local sshd, as a terminal tab wires it: the
// remote "sz" and "rz" typed into the shell.

#include "LrzszPeer.h"

#include "peers/SshdPeer.h"
#include "platform/ssh/SshConnection.h"
#include "platform/ssh/SshShell.h"
#include "platform/ssh/SshTestUtil.h"
#include "platform/zmodem/ZmodemMultiplexer.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Gives the same answer to every question of a kind; left unset, folder and file both mean
// cancelled.
class Picker final : public ZmodemFilePicker {
public:
    std::optional<QString> folder;
    std::optional<QString> file;
    // Counts both kinds of question, so a test that expects one also notices a question of the
    // wrong kind.
    int asked = 0;
    void pickFolder(const zmodem::FileInfo &, Answer answer) override
    {
        ++asked;
        // The answer is copied when the question is asked, so a later change to folder does not
        // affect it.
        QTimer::singleShot(0, [answer, f = folder] { answer(f); });
    }
    void pickFile(Answer answer) override
    {
        ++asked;
        QTimer::singleShot(0, [answer, f = file] { answer(f); });
    }
};

// The unnamed namespace holds the test class too: the class keeps the helpers above as
// members, and a class of external linkage must not hold a type of that namespace.

class TestZmodemOverSsh : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void szIntoChosenFolder();
    void rzWithPickerCancelled();

private:
    void wire();
    bool waitForScreen(const QString &text, int timeoutMs = 30000);

    // The server is shared by all tests, while connection, shell and multiplexer are made anew for
    // each one.
    std::unique_ptr<SshdPeer> m_peer;
    std::unique_ptr<SshConnection> m_connection;
    std::unique_ptr<SshShell> m_shell;
    std::unique_ptr<ZmodemMultiplexer> m_mux;
    Picker m_picker;
    QString m_screen;
    // Only the multiplexer's own lines; m_screen holds them too, mixed with the shell's output in
    // order.
    QStringList m_texts;
};

void TestZmodemOverSsh::initTestCase()
{
    if (lrzszProgram(QStringLiteral("sz")).isEmpty())
        QFAIL("lrzsz (sz, rz) is not installed");
    m_peer = std::make_unique<SshdPeer>();
    if (!m_peer->start())
        QFAIL(qPrintable(m_peer->errorString()));
}

void TestZmodemOverSsh::init()
{
    // Assigned in place, since the multiplexer made in wire() is given this very object; the
    // answers and the count of the previous test are gone afterwards.
    m_picker = Picker{};
    m_screen.clear();
    m_texts.clear();
    SshConnectOptions options;
    options.host = m_peer->host();
    options.port = m_peer->port();
    options.user = SshdPeer::user();
    options.password = []() -> QCoro::Task<std::optional<QString>> { co_return SshdPeer::password(); };
    // Accepts whatever key the server shows, because checking host keys is not what is tested
    // here.
    options.verifyHostKey = [](SshHostKeyInfo) -> QCoro::Task<bool> { co_return true; };
    m_connection = std::make_unique<SshConnection>();
    auto opened = await(m_connection->open(std::move(options)), 30000);
    // The outcome of the wait is tested before the result inside it is looked at, as there may be
    // none once the 30 seconds are over.
    QVERIFY(opened && opened->ok());
    auto shell = await(m_connection->openShell(), 30000);
    QVERIFY(shell && shell->ok());
    m_shell = std::move(*shell).value();
    wire();
}

void TestZmodemOverSsh::cleanup()
{
    // Taken down in the reverse order of use: the multiplexer is wired to the shell, and the shell
    // runs on the connection.
    m_mux.reset();
    m_shell.reset();
    m_connection.reset();
}

void TestZmodemOverSsh::cleanupTestCase()
{
    m_peer.reset();
}

void TestZmodemOverSsh::wire()
{
    m_mux = std::make_unique<ZmodemMultiplexer>(m_picker);
    // Shell output goes only to the multiplexer, never straight to the screen, so m_screen shows
    // just what a terminal would get.
    connect(m_shell.get(), &SshShell::output, m_mux.get(), &ZmodemMultiplexer::feedOutput);
    connect(m_mux.get(), &ZmodemMultiplexer::shellInput, m_shell.get(), &SshShell::write);
    connect(m_mux.get(), &ZmodemMultiplexer::terminalOutput, this,
            [this](const QByteArray &bytes) { m_screen += QString::fromUtf8(bytes); });
    connect(m_mux.get(), &ZmodemMultiplexer::terminalText, this, [this](const QString &text) {
        m_screen += text;
        m_texts << text;
    });
}

bool TestZmodemOverSsh::waitForScreen(const QString &text, int timeoutMs)
{
    // Runs the event loop while it waits, without which no output would arrive, and searches the
    // whole screen, so text cut between chunks is still found.
    return QTest::qWaitFor([&] { return m_screen.contains(text); }, timeoutMs);
}

void TestZmodemOverSsh::szIntoChosenFolder()
{
    const QString remote = m_peer->createScratchFile(QStringLiteral("mib.bin"), 1024 * 1024, 3);
    QVERIFY(!remote.isEmpty());
    QTemporaryDir target;
    m_picker.folder = target.path();

    // The marker is computed by the shell, so the echo of the typed line never matches.
    m_shell->write("cd '" + m_peer->scratchDir().toUtf8() + "' && sz mib.bin; echo END-$((1+1))\n");
    QVERIFY2(waitForScreen(QStringLiteral("END-2")), qPrintable(m_screen.right(300)));
    QVERIFY(!m_mux->isActive());
    QCOMPARE(m_picker.asked, 1);
    // Compares the files by hash, so a mismatch prints two short values and not a megabyte of
    // data.
    QCOMPARE(sha256Of(target.filePath(QStringLiteral("mib.bin"))), sha256Of(remote));
    const qsizetype received = m_texts.indexOf(QStringLiteral("\r\nReceived mib.bin"));
    // Neither -1, for not found, nor 0 will do: a progress line has to come before the result.
    QVERIFY2(received > 0, qPrintable(m_texts.join(u'|')));
    QCOMPARE(m_texts[received - 1], QStringLiteral("\r\x1b[Kmib.bin: 100.0%"));
    // Nothing of the transfer itself reached the terminal.
    QVERIFY(!m_screen.contains(QChar(0x18)));
}

void TestZmodemOverSsh::rzWithPickerCancelled()
{
    const QString folder = m_peer->scratchDir() + QStringLiteral("/rz-cancelled");
    // Made through a separate exec, so nothing of it shows on the screen that the test searches.
    auto made = await(m_connection->exec(QStringLiteral("mkdir -p '") + folder + u'\''), 30000);
    QVERIFY(made && made->ok());

    // The semicolon lets the count run however rz exits. "ls -A" includes hidden files, so "0
    // files" shows that rz left nothing behind, and the echoed command line cannot match because
    // it still holds the unexpanded expressions.
    m_shell->write("cd '" + folder.toUtf8() + "' && rz; echo END-$((1+1)) $(ls -A | wc -l) files\n");
    QVERIFY2(waitForScreen(QStringLiteral("END-2 0 files")), qPrintable(m_screen.right(300)));
    QVERIFY(!m_mux->isActive());
    QCOMPARE(m_picker.asked, 1);
    // A cancelled picker is not an error, so no line is written about it.
    QVERIFY(m_texts.isEmpty());
}

} // namespace

QTEST_GUILESS_MAIN(TestZmodemOverSsh)
#include "tst_ZmodemOverSsh.moc"
