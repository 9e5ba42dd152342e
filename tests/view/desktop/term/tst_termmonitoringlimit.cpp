#include "TermTestFixture.h"
#include "core/common/util/ErrorLog.h"
#include "core/session/TermMonitor.h"

#include <QFile>
#include <QTimer>

using namespace tavrix;
using namespace tavrix::test;

// A server that allows four sessions: with the shell and the SFTP channel open, the
// collectors share the two left, the CPU run holding one for three seconds at a time.
class TestTermMonitoringLimit : public QObject {
    Q_OBJECT

    SshdPeer peer{{QStringLiteral("MaxSessions 4")}};
    TermTestFixture fixture;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        QVERIFY(fixture.start());
        QFile::remove(errorLogPath());
    }
    void cleanupTestCase() { fixture.stop(); }

    void twentySecondsWithoutAFailure()
    {
        const auto model = fixture.open(fixture.addHost(peer));
        QVERIFY(model);
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        int failures = 0;
        int done = 0;
        connect(&model->monitor(), &TermMonitor::runEnded, this, [&](TermMonitor::Collector, bool ok) {
            ++done;
            failures += !ok;
        });
        // What is checked is a stretch of real time at the server's session limit.
        QTest::qWait(20000);
        QVERIFY2(done >= 20, qPrintable(QString::number(done)));
        QCOMPARE(failures, 0);
        QFile log(errorLogPath());
        QVERIFY2(!log.exists() || log.size() == 0, qPrintable(errorLogPath()));
        // The shell is still there.
        QCOMPARE(ask(*model, QStringLiteral("echo alive")), QStringLiteral("alive"));
        QVERIFY(model->infoTimer() && model->infoTimer()->isActive());
    }
};

QTEST_MAIN(TestTermMonitoringLimit)
#include "tst_termmonitoringlimit.moc"
