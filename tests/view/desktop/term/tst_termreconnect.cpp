#include "TermTestFixture.h"
#include "platform/ssh/SshConnection.h"

#include <QFile>

using namespace tavrix;
using namespace tavrix::test;

// Connecting a tab again on the same terminal, against a real sshd.
class TestTermReconnect : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;

    void reconnect(TermModel &model)
    {
        QVERIFY(finish(model.reConnect(*fixture.term->dataWrittenController)));
    }

    static bool processGone(const QString &pid)
    {
        return QTest::qWaitFor([&] { return !QFile::exists(QStringLiteral("/proc/") + pid); }, SshTimeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    }

    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    // The server side dies; the reconnection gives one working shell in the same tab.
    void afterTheServerDropped()
    {
        const auto model = fixture.open(fixture.addHost(peer));
        const QString oldShell = ask(*model, QStringLiteral("echo $$"));
        QVERIFY(!oldShell.isEmpty());
        auto *oldSession = model->sshSession();
        QSignalSpy ended(oldSession, &SshShell::closed);
        peer.dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), SshTimeoutMs);
        QVERIFY(processGone(oldShell));

        const QString key = model->tabKey;
        reconnect(*model);
        QCOMPARE(model->tabKey, key);
        QCOMPARE(fixture.term->state->terms.keys(), QStringList{key});
        QVERIFY(model->sshClient() && model->sshClient()->isConnected());
        // The terminal was cleared for the new shell.
        QVERIFY(!terminalLines(*model).contains(oldShell));
        const QString newShell = ask(*model, QStringLiteral("echo $$"));
        QVERIFY(!newShell.isEmpty());
        QVERIFY(newShell != oldShell);
    }

    // A live connection is ended first, so one terminal is never fed by two shells.
    void aLiveConnectionIsReplaced()
    {
        const auto model = fixture.open(fixture.addHost(peer, QStringLiteral("gbk (compatible with GB-2312)")));
        const QString oldShell = ask(*model, QStringLiteral("echo $$"));
        QVERIFY(!oldShell.isEmpty());
        const std::weak_ptr<SshConnection> oldClient = model->sshClient();
        // The old shell would print this a little later if it were still alive.
        typeLine(*model, QStringLiteral("(sleep 2; echo LATE-OUTPUT) &"));
        reconnect(*model);
        QVERIFY(model->sshClient() != oldClient.lock());
        QVERIFY(processGone(oldShell));
        const QString newShell = ask(*model, QStringLiteral("echo $$"));
        QVERIFY(!newShell.isEmpty() && newShell != oldShell);
        // Past the moment the old shell's line would have come: real time passes for it.
        QTest::qWait(2500);
        QVERIFY(!terminalLines(*model).contains(QStringLiteral("LATE-OUTPUT")));
    }

    // Monitoring starts again on every encoding: the working folder is read anew.
    void monitoringRestartsOnLegacyHosts()
    {
        const auto model = fixture.open(fixture.addHost(peer, QStringLiteral("Latin 1 / ISO 8859-1")));
        QTRY_COMPARE_WITH_TIMEOUT(model->currentPath.value(), SshdPeer::homeDir(), SshTimeoutMs);
        model->currentPath.set(QStringLiteral("/elsewhere"));
        reconnect(*model);
        QTRY_COMPARE_WITH_TIMEOUT(model->currentPath.value(), SshdPeer::homeDir(), SshTimeoutMs);
    }

    // No dialog on a reconnection of a password host: the stored (empty) password is
    // offered, the server refuses it, the status stays.
    void emptyStoredPasswordIsOfferedAsItIs()
    {
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 0, QString());
        fixture.prompter->secrets = {SshdPeer::password()};
        const auto model = fixture.open(host);
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        QCOMPARE(fixture.prompter->secretRequests.size(), 1);

        reconnect(*model);
        QCOMPARE(fixture.prompter->secretRequests.size(), 1);
        QVERIFY(terminalLines(*model).join(u'\n').contains(
            QStringLiteral("Connect fail: All authentication methods failed")));
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        QVERIFY(!model->sshClient());
    }

    // A deleted key record stops the reconnection before anything is touched: the old
    // connection still works.
    void missingCertificateKeepsTheOldConnection()
    {
        const auto certificate = fixture.addCertificate(peer.clientKeyText(SshdPeer::Key::Ed25519Plain), std::nullopt);
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 1, QString());
        host->certificateId = certificate->id;
        const auto model = fixture.open(host);
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        // The notice stands on a line of its own, also below the live shell's prompt.
        QVERIFY(waitForPrompt(*model));
        TVX_OK(fixture.certificates->deleteCertificate(certificate->id));

        reconnect(*model);
        QVERIFY(waitForLine(*model, QStringLiteral("Certificate is not found, please check..")));
        typeLine(*model, QString());
        QCOMPARE(ask(*model, QStringLiteral("echo still")), QStringLiteral("still"));
    }

    // Keyboard-interactive: the stored password answers the "Password" prompt, no dialog.
    void keyboardInteractiveUsesTheStoredPassword()
    {
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 2, QString());
        fixture.prompter->secrets = {SshdPeer::password()};
        const auto model = fixture.open(host);
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        const qsizetype asked = fixture.prompter->secretRequests.size();

        reconnect(*model);
        QCOMPARE(fixture.prompter->secretRequests.size(), asked);
        QCOMPARE(ask(*model, QStringLiteral("echo again")), QStringLiteral("again"));
    }

    // Keyboard-interactive with the stored password emptied: the password dialog asks,
    // the typed password logs in and stays in memory.
    void keyboardInteractiveAsksForAnEmptyPassword()
    {
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 2, QString());
        fixture.prompter->secrets = {SshdPeer::password()};
        const auto model = fixture.open(host);
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        host->password = QString();
        const qsizetype asked = fixture.prompter->secretRequests.size();

        fixture.prompter->secrets = {SshdPeer::password()};
        reconnect(*model);
        QCOMPARE(fixture.prompter->secretRequests.size(), asked + 1);
        const TermSecretRequest &request = fixture.prompter->secretRequests.last();
        QCOMPARE(request.title, QStringLiteral("要求密码"));
        QCOMPARE(request.label, QStringLiteral("密码"));
        QCOMPARE(request.hint, QStringLiteral("请输入密码"));
        QCOMPARE(host->password, std::optional<QString>(SshdPeer::password()));
        QCOMPARE(ask(*model, QStringLiteral("echo again")), QStringLiteral("again"));
    }

    // A tab whose opening failed is tried again and works.
    void afterAFailedOpening()
    {
        fixture.prompter->trustHostKeys = false;
        const auto model = fixture.open(fixture.addHost(peer));
        QCOMPARE(model->termStatus.value(), TermModel::StatusFailed);
        fixture.prompter->trustHostKeys = true;
        reconnect(*model);
        QCOMPARE(ask(*model, QStringLiteral("echo second-try")), QStringLiteral("second-try"));
    }

    // A reconnection that fails before its socket connects writes its failure below the
    // live shell's prompt, on a line of its own, not glued to the prompt.
    void aFailureBelowALivePromptStartsALine()
    {
        const auto host = fixture.addHost(peer);
        const auto model = fixture.open(host);
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        QVERIFY(waitForPrompt(*model));
        host->port = closedPort();
        reconnect(*model);
        const QStringList lines = terminalLines(*model);
        const qsizetype failure = lines.indexOf(QRegularExpression(QStringLiteral("^Connect fail: .+")));
        QVERIFY2(failure > 0, qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.at(failure - 1).endsWith(u'$'), qPrintable(lines.join(u'\n')));
    }

    // A second try after a failure: its "Connected" stands on a line of its own below the
    // failure text, not glued to its end.
    void connectedAfterAFailureStartsALine()
    {
        fixture.prompter->trustHostKeys = false;
        const auto model = fixture.open(fixture.addHost(peer));
        QCOMPARE(model->termStatus.value(), TermModel::StatusFailed);
        reconnect(*model);
        const QStringList lines = terminalLines(*model);
        const qsizetype first = lines.indexOf(QRegularExpression(QStringLiteral("^Connect fail: .+")));
        QVERIFY2(first >= 0, qPrintable(lines.join(u'\n')));
        QVERIFY2(first + 1 < lines.size() && lines.at(first + 1) == QLatin1String("Connected"),
                 qPrintable(lines.join(u'\n')));
        QVERIFY2(first + 2 < lines.size() && lines.at(first + 2).startsWith(QLatin1String("Connect fail: ")),
                 qPrintable(lines.join(u'\n')));
    }
};

QTEST_MAIN(TestTermReconnect)
#include "tst_termreconnect.moc"
