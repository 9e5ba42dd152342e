#include "../TermTestFixture.h"
#include "core/session/TermIoRoute.h"
#include "platform/zmodem/LrzszPeer.h"
#include "platform/zmodem/ZmodemMultiplexer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// What the scripted pickers answer and what they were asked; shared by the pickers of
// every connection the test makes.
struct PickerScript {
    std::optional<QString> folder;
    std::optional<QString> file;
    QStringList offered;
    int filesAsked = 0;
    bool replace = false;
    QStringList replaceAsked;
};

class ScriptedZmodemPicker final : public ZmodemFilePicker {
public:
    explicit ScriptedZmodemPicker(std::shared_ptr<PickerScript> script)
        : m_script(std::move(script))
    {
    }

    void pickFolder(const zmodem::FileInfo &offer, Answer answer) override
    {
        m_script->offered.append(offer.pathname);
        QTimer::singleShot(0, [answer, folder = m_script->folder] { answer(folder); });
    }
    void pickFile(Answer answer) override
    {
        ++m_script->filesAsked;
        QTimer::singleShot(0, [answer, file = m_script->file] { answer(file); });
    }
    void confirmReplace(const QString &path, std::function<void(bool)> answer) override
    {
        m_script->replaceAsked.append(path);
        QTimer::singleShot(0, [answer, replace = m_script->replace] { answer(replace); });
    }

private:
    std::shared_ptr<PickerScript> m_script;
};

QString quoted(const QString &path)
{
    return u'\'' + path + u'\'';
}

// Everything in the folder, hidden entries included.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The unnamed namespace holds the test class too: the class keeps the helpers above as
// members, and a class of external linkage must not hold a type of that namespace.

// "sz" and "rz" typed into a tab of a host on the local sshd: the multiplexer, the route
// and the pickers as the terminal controller puts them together.
class TestTermZmodem : public QObject {
    Q_OBJECT
    SshdPeer peer;
    TermTestFixture fixture;
    std::shared_ptr<PickerScript> script;

    QString joined(const TermModel &model) const { return terminalLines(model).join(u'\n'); }

    bool waitForText(const TermModel &model, const QString &text, int timeoutMs = SshTimeoutMs)
    {
        return QTest::qWaitFor([&] { return joined(model).contains(text); }, timeoutMs);
    }

    std::shared_ptr<TermModel> openUtf8()
    {
        const auto host = fixture.addHost(peer);
        if (!host)
            return nullptr;
        auto model = fixture.open(host);
        if (!model || !model->ioRoute() || !model->ioRoute()->multiplexer())
            return nullptr;
        return model;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (lrzszProgram(QStringLiteral("sz")).isEmpty())
            QFAIL("lrzsz (sz, rz) is not installed");
        QVERIFY(LogicTestFixture::prepareProcess());
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    }

    void init()
    {
        QVERIFY(fixture.start());
        script = std::make_shared<PickerScript>();
        fixture.term->setZmodemPickerFactory(
            [script = script](const QString &) { return std::make_unique<ScriptedZmodemPicker>(script); });
    }

    void cleanup()
    {
        fixture.term->setZmodemPickerFactory({});
        fixture.stop();
    }

    void szOfOneMebibyte()
    {
        const QString remote = peer.createScratchFile(QStringLiteral("mib.bin"), 1024 * 1024, 5);
        QVERIFY(!remote.isEmpty());
        QTemporaryDir target;
        script->folder = target.path();
        const auto model = openUtf8();
        QVERIFY(model);

        // The marker is computed by the shell, so the echoed command line never matches.
        typeLine(*model, QStringLiteral("cd ") + quoted(peer.scratchDir()) + QStringLiteral(" && sz mib.bin; echo END-$((1+1))"));
        QVERIFY2(waitForText(*model, QStringLiteral("END-2")), qPrintable(joined(*model)));
        QVERIFY(!model->ioRoute()->multiplexer()->isActive());
        QCOMPARE(script->offered, QStringList{QStringLiteral("mib.bin")});
        QCOMPARE(sha256Of(target.filePath(QStringLiteral("mib.bin"))), sha256Of(remote));

        // The progress line was rewritten in place up to 100.0%; "Received" starts a new
        // line and has no line end of its own.
        const QStringList lines = terminalLines(*model);
        qsizetype received = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(QStringLiteral("Received mib.bin")))
                received = i;
        }
        QVERIFY2(received > 0, qPrintable(lines.join(u'\n')));
        QCOMPARE(lines[received - 1], QStringLiteral("mib.bin: 100.0%"));
        QCOMPARE(lines[received], QStringLiteral("Received mib.binEND-2"));
    }

    void rzWithThePickerCancelled()
    {
        script->file = std::nullopt;
        const auto model = openUtf8();
        QVERIFY(model);
        const QString folder = peer.scratchDir() + QStringLiteral("/rz-cancelled");
        typeLine(*model, QStringLiteral("mkdir -p ") + quoted(folder) + QStringLiteral(" && cd ") + quoted(folder)
                             + QStringLiteral(" && rz; echo END-$((1+1)) $(ls -A | wc -l) files"));
        QVERIFY2(waitForText(*model, QStringLiteral("END-2 0 files")), qPrintable(joined(*model)));
        QVERIFY(!model->ioRoute()->multiplexer()->isActive());
        QCOMPARE(script->filesAsked, 1);
        QVERIFY(QDir(folder).isEmpty());
        // No transfer line: neither progress nor a rejection.
        static const QRegularExpression progress(QStringLiteral(": [0-9]+\\.[0-9]%"));
        QVERIFY2(!joined(*model).contains(progress), qPrintable(joined(*model)));
        QVERIFY(!joined(*model).contains(QStringLiteral("Rejected")));
    }

    void rzLeavesTheNextOutputWhole()
    {
        QTemporaryDir source;
        const QString local = source.filePath(QStringLiteral("up.bin"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(200 * 1024, 'u')) == 200 * 1024);
        file.close();
        script->file = local;
        const auto model = openUtf8();
        QVERIFY(model);
        const QString folder = peer.scratchDir() + QStringLiteral("/rz-sent");
        typeLine(*model, QStringLiteral("mkdir -p ") + quoted(folder) + QStringLiteral(" && cd ") + quoted(folder)
                             + QStringLiteral(" && rz; echo END-$((1+1)) $(wc -c < up.bin) bytes"));
        QVERIFY2(waitForText(*model, QStringLiteral("END-2 204800 bytes")), qPrintable(joined(*model)));
        typeLine(*model, QStringLiteral("echo AFTER-$((2+3))"));
        QVERIFY2(waitForText(*model, QStringLiteral("AFTER-5")), qPrintable(joined(*model)));
        // What the shell printed after rz, prompt included, has no character replaced.
        QVERIFY2(!joined(*model).contains(QChar(0xFFFD)), qPrintable(joined(*model)));
    }

    void killedSzGivesTheTerminalBack()
    {
        QVERIFY(!peer.createScratchFile(QStringLiteral("big.bin"), 16 * 1024 * 1024, 9).isEmpty());
        QTemporaryDir target;
        script->folder = target.path();
        const auto model = openUtf8();
        QVERIFY(model);
        ZmodemMultiplexer *multiplexer = model->ioRoute()->multiplexer();

        // sz is killed at its first progress line, by its own pid, so no other test's
        // sz is touched.
        const QString pidFile = peer.scratchDir() + QStringLiteral("/sz.pid");
        QFile::remove(pidFile);
        QElapsedTimer sinceKill;
        QObject guard;
        connect(multiplexer, &ZmodemMultiplexer::terminalText, &guard, [&](const QString &text) {
            if (sinceKill.isValid() || !text.contains(u'%') || text.contains(QStringLiteral("100.0%")))
                return;
            QFile file(pidFile);
            const pid_t pid = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
            if (pid > 0 && ::kill(pid, SIGKILL) == 0)
                sinceKill.start();
        });
        typeLine(*model, QStringLiteral("cd ") + quoted(peer.scratchDir())
                             + QStringLiteral(" && sh -c 'echo $$ > sz.pid; exec sz big.bin'; echo END-$((1+1))"));
        QTRY_VERIFY_WITH_TIMEOUT(sinceKill.isValid(), SshTimeoutMs);
        QVERIFY(multiplexer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!multiplexer->isActive(), 45000);
        // The 30 s stall from the last good frame, with room for a loaded machine's late
        // timers; a hang would run to the 45 s above.
        QVERIFY2(sinceKill.elapsed() < 33000, qPrintable(QString::number(sinceKill.elapsed())));

        // One error line, and the shell answers again.
        const QStringList errors = terminalLines(*model).filter(QRegularExpression(QStringLiteral("^ZMODEM: ")));
        QVERIFY2(errors.size() == 1, qPrintable(joined(*model)));
        typeLine(*model, QStringLiteral("echo AFTER-$((2+3))"));
        QVERIFY2(waitForLine(*model, QStringLiteral("AFTER-5")), qPrintable(joined(*model)));
        QVERIFY(!QFile::exists(target.filePath(QStringLiteral("big.bin")))
                || QFileInfo(target.filePath(QStringLiteral("big.bin"))).size() < 16 * 1024 * 1024);
        // Nothing of the broken transfer is left, no temporary file either.
        QCOMPARE(entriesOf(target.path()), QStringList());
    }

    // A server's file of a name the chosen folder has already: a file or a link to a file
    // outside. It is replaced only when the user, asked by its name, says so; a link is
    // never written through.
    void existingEntryIsKeptUnlessReplaced_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("replace");
        QTest::newRow("file kept") << false << false;
        QTest::newRow("file replaced") << false << true;
        QTest::newRow("link kept") << true << false;
        QTest::newRow("link replaced") << true << true;
    }
    void existingEntryIsKeptUnlessReplaced()
    {
        QFETCH(bool, link);
        QFETCH(bool, replace);
        const QString remote = peer.createScratchFile(QStringLiteral(".bashrc"), 5000, 17);
        QVERIFY(!remote.isEmpty());
        QTemporaryDir target;
        QTemporaryDir outside;
        const QString existing = target.filePath(QStringLiteral(".bashrc"));
        const QString victim = outside.filePath(QStringLiteral("victim"));
        const QByteArray mine("the user's own settings\n");
        if (link) {
            QVERIFY(writeFile(victim, mine));
            QVERIFY(QFile::link(victim, existing));
        } else {
            QVERIFY(writeFile(existing, mine));
        }
        script->folder = target.path();
        script->replace = replace;
        const auto model = openUtf8();
        QVERIFY(model);

        typeLine(*model, QStringLiteral("cd ") + quoted(peer.scratchDir()) + QStringLiteral(" && sz .bashrc; echo END-$((1+1))"));
        QVERIFY2(waitForText(*model, QStringLiteral("END-2")), qPrintable(joined(*model)));
        QCOMPARE(script->replaceAsked, QStringList{existing});
        QCOMPARE(entriesOf(target.path()), QStringList{QStringLiteral(".bashrc")});
        if (link)
            QCOMPARE(readFile(victim), mine);
        if (replace) {
            QVERIFY(!QFileInfo(existing).isSymLink());
            QCOMPARE(sha256Of(existing), sha256Of(remote));
            QVERIFY(joined(*model).contains(QStringLiteral("Received .bashrc")));
        } else {
            QCOMPARE(QFileInfo(existing).isSymLink(), link);
            QCOMPARE(readFile(existing), mine);
            QVERIFY(!joined(*model).contains(QStringLiteral("Received")));
        }
        // The shell answers after either answer.
        typeLine(*model, QStringLiteral("echo AFTER-$((2+3))"));
        QVERIFY2(waitForLine(*model, QStringLiteral("AFTER-5")), qPrintable(joined(*model)));
    }

    // Controls in a server's name neither reach the file system nor act in the terminal.
    void controlsInTheNameAreDefused()
    {
        const QString name = QStringLiteral("e\x1b[6nb\x07"
                                            "d\x7f");
        const QString remote = peer.createScratchFile(name, 3000, 19);
        QVERIFY(!remote.isEmpty());
        QTemporaryDir target;
        script->folder = target.path();
        const auto model = openUtf8();
        QVERIFY(model);
        QByteArray answered;
        model->terminal()->setOutputHandler([&answered, route = model->ioRoute()](QByteArrayView bytes) {
            answered.append(bytes.data(), bytes.size());
            route->sendInput(bytes);
        });

        typeLine(*model, QStringLiteral("cd ") + quoted(peer.scratchDir())
                             + QStringLiteral(" && sz \"$(printf 'e\\033[6nb\\007d\\177')\"; echo END-$((1+1))"));
        QVERIFY2(waitForText(*model, QStringLiteral("END-2")), qPrintable(joined(*model)));
        QCOMPARE(script->offered, QStringList{name});
        QCOMPARE(entriesOf(target.path()), QStringList{QStringLiteral("e_[6nb_d_")});
        QCOMPARE(sha256Of(target.filePath(QStringLiteral("e_[6nb_d_"))), sha256Of(remote));
        QVERIFY2(joined(*model).contains(QStringLiteral("Received e\\x1B[6nb\\x07d\\x7F")), qPrintable(joined(*model)));
        // The ESC[6n in the name was shown, not run: no cursor report went to the server.
        QVERIFY2(!answered.contains('\x1b'), answered.toHex().constData());
    }

    // sz -f sends the name as typed; its folder parts never leave the chosen folder.
    void remoteNameWithFolderPartsStaysInside()
    {
        const QString remote = peer.createScratchFile(QStringLiteral("x"), 4096, 11);
        QVERIFY(!remote.isEmpty());
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("a/b")));
        script->folder = root.filePath(QStringLiteral("a/b"));
        const auto model = openUtf8();
        QVERIFY(model);
        const QString deep = peer.scratchDir() + QStringLiteral("/d1/d2");
        typeLine(*model, QStringLiteral("mkdir -p ") + quoted(deep) + QStringLiteral(" && cd ") + quoted(deep)
                             + QStringLiteral(" && sz -f ../../x; echo END-$((1+1))"));
        QVERIFY2(waitForText(*model, QStringLiteral("END-2")), qPrintable(joined(*model)));
        QCOMPARE(script->offered, QStringList{QStringLiteral("../../x")});
        QCOMPARE(sha256Of(root.filePath(QStringLiteral("a/b/x"))), sha256Of(remote));
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("x"))));
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("a/x"))));
        QVERIFY(joined(*model).contains(QStringLiteral("Received ../../x")));
    }

    // Without the hand-off the start of a transfer is text like any other.
    void hostOfAnotherEncodingShowsTheStartAsText()
    {
        QVERIFY(!peer.createScratchFile(QStringLiteral("legacy.bin"), 100, 3).isEmpty());
        const auto host = fixture.addHost(peer, QStringLiteral("Latin 1 / ISO 8859-1"));
        QVERIFY(host);
        const auto model = fixture.open(host);
        QVERIFY(model && model->ioRoute());
        QVERIFY(!model->ioRoute()->multiplexer());
        typeLine(*model, QStringLiteral("cd ") + quoted(peer.scratchDir()) + QStringLiteral(" && sz legacy.bin; echo END-$((1+1))"));
        QVERIFY2(waitForText(*model, QStringLiteral("**B00000000000000")), qPrintable(joined(*model)));
        QVERIFY(script->offered.isEmpty());
        // Five CAN end sz; the shell goes on.
        model->sshSession()->write(QByteArray(10, '\x18'));
        QVERIFY2(waitForText(*model, QStringLiteral("END-2")), qPrintable(joined(*model)));
        QVERIFY(script->offered.isEmpty());
    }

    // A reconnection routes the new shell through a new multiplexer with the pickers.
    void reconnectionGetsANewMultiplexer()
    {
        const QString remote = peer.createScratchFile(QStringLiteral("again.bin"), 10000, 13);
        QTemporaryDir target;
        script->folder = target.path();
        const auto model = openUtf8();
        QVERIFY(model);
        QPointer<TermIoRoute> before = model->ioRoute();
        QPointer<ZmodemMultiplexer> oldMultiplexer = model->ioRoute()->multiplexer();

        QVERIFY(finish(model->reConnect(*fixture.term->dataWrittenController)));
        QVERIFY(!before);
        QVERIFY(!oldMultiplexer);
        QVERIFY(model->ioRoute() && model->ioRoute()->multiplexer());

        typeLine(*model, QStringLiteral("cd ") + quoted(peer.scratchDir()) + QStringLiteral(" && sz again.bin; echo END-$((1+1))"));
        QVERIFY2(waitForText(*model, QStringLiteral("END-2")), qPrintable(joined(*model)));
        QCOMPARE(script->offered, QStringList{QStringLiteral("again.bin")});
        QCOMPARE(sha256Of(target.filePath(QStringLiteral("again.bin"))), sha256Of(remote));
    }
};

} // namespace

QTEST_MAIN(TestTermZmodem)
#include "tst_termzmodem.moc"
