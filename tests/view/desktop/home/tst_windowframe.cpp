#include <QProcess>
#include <QtTest>

// Runs the frame probe on a real X display: a fresh Xvfb through xvfb-run. A display that
// cannot start fails the test.
class TestWindowFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frameOnARealWindow()
    {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral("/usr/bin/xvfb-run"),
                    {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                     QStringLiteral(FRAME_PROBE)});
        QVERIFY2(probe.waitForStarted(10000), "xvfb-run did not start");
        const bool finished = probe.waitForFinished(180000);
        const QByteArray output = probe.readAll();
        if (!finished)
            probe.kill();
        QVERIFY2(finished, output.constData());
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, output.constData());
    }
};

QTEST_MAIN(TestWindowFrame)
#include "tst_windowframe.moc"
