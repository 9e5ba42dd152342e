#include "peers/PeerHost.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/session/ScriptedPrompter.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "platform/ssh/SshShell.h"
#include "platform/terminal/TerminalModel.h"
#include "support/TerminalShows.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QCoroTask>
#include <QFile>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QUuid>
#include <QtTest>

#include <chrono>

using namespace tavrix;

// A shell pouring out tens of megabytes into a tab of the real window: the window keeps
// answering keys while it parses, and what it shows in the end is what the same bytes
// give a terminal that gets them all at once.
class TestTermFlood : public QObject {
    Q_OBJECT

    static constexpr qsizetype FloodBytes = qsizetype(64) << 20;

    // Text as a busy session prints it: coloured words, Chinese, long lines that wrap.
    static void writeFloodFile(const QString &path)
    {
        static const char *const Words[] = {"error", "warning", "done", "/var/log/syslog", "\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8",
                                            "\xe8\xbf\x9e\xe6\x8e\xa5\xe6\x88\x90\xe5\x8a\x9f", "0x7ffd", "GET /index.html",
                                            "\xe6\x97\xa5\xe5\xbf\x97", "[ OK ]"};
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QRandomGenerator random(6400);
        QByteArray block;
        qsizetype written = 0;
        int lineNumber = 0;
        while (written < FloodBytes) {
            block.clear();
            while (block.size() < (1 << 20)) {
                block += QByteArray::number(++lineNumber) + ' ';
                const int words = random.bounded(1, 30);
                for (int w = 0; w < words; ++w) {
                    if (random.bounded(4) == 0)
                        block += "\x1b[" + QByteArray::number(31 + random.bounded(7)) + 'm';
                    block += Words[random.bounded(int(std::size(Words)))];
                    block += random.bounded(4) == 0 ? "\x1b[0m " : " ";
                }
                block += "\x1b[0m\r\n";
            }
            // Whole lines only: a line cut in an escape sequence would swallow what follows.
            QCOMPARE(file.write(block), block.size());
            written += block.size();
        }
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }

    static qint64 nowMicros()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_peer.start(), qPrintable(m_peer.errorString()));
        QCOMPARE(QCoro::waitFor(m_startUp.run()), 0);
        ServiceContainer::instance().ensure<TermLogic>()->setPrompter(m_prompter);
    }

    void keyGoesOutDuringFloodAndScreenMatches()
    {
        const QString flood = m_peer.scratchDir() + QStringLiteral("/flood.txt");
        const QString stamp = m_peer.scratchDir() + QStringLiteral("/stamp");
        writeFloodFile(flood);
        QFile::remove(stamp);

        auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
        const auto host = test::peerHost(m_peer, QStringLiteral("flood"));
        QVERIFY(QCoro::waitFor(hosts->addHost(host)).ok());
        ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(host->id);

        auto termLogic = ServiceContainer::instance().ensure<TermLogic>();
        QCOMPARE(termLogic->state->terms.size(), 1);
        const std::shared_ptr<TermModel> tab = termLogic->state->terms.values().first();
        QTRY_VERIFY_WITH_TIMEOUT(tab->sshSession() != nullptr, 60000);
        TermPage *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = m_startUp.app()->homePage()->findChild<TermPage *>()) != nullptr
                                     && page->isVisible() && page->currentView(),
                                 10000);
        TerminalView *view = page->currentView();
        QTRY_VERIFY_WITH_TIMEOUT(tab->terminal()->lineText(tab->terminal()->cursorPosition().line).text.contains(u'$'),
                                 60000);

        // Everything the terminal is fed from here on, in order.
        QByteArray fed;
        fed.reserve(FloodBytes + (1 << 20));
        connect(tab->sshSession(), &SshShell::output, this, [&fed](const QByteArray &bytes) { fed += bytes; });

        // The key is not echoed, so the flood's bytes alone make the screen; bash stamps
        // the moment the line arrives.
        const QString command = QStringLiteral("bash -c 'stty -echo; cat %1 & IFS= read -r x; echo $EPOCHREALTIME > %2; "
                                               "wait; stty echo; echo FLOOD\"\"DONE'")
                                    .arg(flood, stamp);
        tab->terminal()->textInput(QString(command + u'\r'));
        QVERIFY(QTest::qWaitFor([&] { return fed.size() >= (8 << 20); }, 60000));

        // Posted like a key of the window system, so it waits its turn in the event loop.
        const qsizetype fedAtKey = fed.size();
        const qint64 keyAt = nowMicros();
        QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
        QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));

        QFile stampFile(stamp);
        QVERIFY(QTest::qWaitFor([&] { return stampFile.exists() && stampFile.size() > 0; }, 60000));
        // Seen after the shell wrote it, so at most this much of the flood had come first.
        const qsizetype fedAtStamp = fed.size();
        QVERIFY(stampFile.open(QIODevice::ReadOnly));
        const QByteArray stampText = stampFile.readAll().trimmed();
        const qint64 arrivedAt = qint64(stampText.toDouble() * 1e6);
        const qint64 latencyMs = (arrivedAt - keyAt) / 1000;
        qInfo("key reached the shell %lld ms after it was typed, %lld MiB into the flood", latencyMs,
              qint64(fedAtKey >> 20));
        // The key overtook the flood: the shell had it while the output was still streaming,
        // not queued behind all of it. How fast is the benchmark's business; the bound here
        // only catches a key held back for good on a loaded machine.
        QVERIFY(fedAtKey < FloodBytes * 3 / 4);
        QVERIFY2(fedAtStamp < FloodBytes, qPrintable(QStringLiteral("%1 MiB").arg(fedAtStamp >> 20)));
        QVERIFY2(latencyMs < 5000, qPrintable(QStringLiteral("%1 ms").arg(latencyMs)));

        QElapsedTimer flooding;
        flooding.start();
        const bool done = QTest::qWaitFor(
            [&] { return test::terminalShows(*tab->terminal(), QStringLiteral("FLOODDONE")); }, 240000);
        qInfo("%lld MiB reached the terminal %lld ms after the key", qint64(fed.size() >> 20), qint64(flooding.elapsed()));
        QVERIFY(done);
        QVERIFY(fed.size() >= FloodBytes);
        QTRY_VERIFY_WITH_TIMEOUT(tab->terminal()->lineText(tab->terminal()->cursorPosition().line).text.contains(u'$'),
                                 20000);
        // The prompt's last bytes may follow its "$" in a read of their own, and nothing
        // tells when the shell is done writing: a moment of real time for them.
        QTest::qWait(300);

        TerminalModel reference(tab->terminal()->cols(), tab->terminal()->rows(), tab->terminal()->maxLines());
        reference.write(QByteArrayView(fed));
        QCOMPARE(reference.lineCount(), tab->terminal()->lineCount());
        for (int line = 0; line < reference.lineCount(); ++line)
            QCOMPARE(tab->terminal()->lineText(line).text, reference.lineText(line).text);
        QCOMPARE(tab->terminal()->cursorPosition(), reference.cursorPosition());
        termLogic->closeTerm(tab->tabKey);
    }

private:
    test::SshdPeer m_peer;
    std::shared_ptr<test::ScriptedPrompter> m_prompter = std::make_shared<test::ScriptedPrompter>();
    StartUp m_startUp;
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestTermFlood test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_termflood.moc"
