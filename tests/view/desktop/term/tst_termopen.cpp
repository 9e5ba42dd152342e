/*
 * Opens stored hosts as tabs and checks the tab's status, its terminal text, the stored record and
 * the server's log. A test usually adds a host record, adjusts it, opens it through the fixture
 * and then reads the returned model. The fixture's prompter plays the user: trustHostKeys and
 * secrets hold its answers and must be set before the opening, while hostKeyRequests and
 * secretRequests keep what it was asked. The third argument of addHost selects the log-in: 0 is
 * password, 1 private key, 2 keyboard-interactive. One sshd serves the whole class, so checks of
 * its log start from a size noted beforehand.
 */
#include "support/TestSupport.h"
#include "TermTestFixture.h"
#include "view/desktop/term/dialogs/DialogTermPrompter.h"
#include "view/desktop/term/dialogs/HostKeyDialog.h"
#include "view/desktop/term/dialogs/TermSecretDialog.h"

#include <QLineEdit>
#include <QPushButton>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace tavrix;
using namespace tavrix::test;

// Opening stored hosts in tabs against a real sshd: log-in by each connection type, the
// host-key check, the failure path, and typing into the tab.
class TestTermOpen : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;

    QString joined(const TermModel &model) const { return terminalLines(model).join(u'\n'); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    }

    void init() { QVERIFY(fixture.start()); }
    void cleanup() { fixture.stop(); }

    void passwordHostOpens()
    {
        const auto host = fixture.addHost(peer);
        QVERIFY(host);
        // The opening changes this same record object, so the version is noted first.
        const qint64 version = host->version;
        // One second of slack, in case lastConnection keeps less precision than the clock.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

        const auto model = fixture.open(host);
        QVERIFY(model);
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        // A tab key is a random UUID (version 4: the third group starts with 4, the fourth with 8,
        // 9, a or b), then &&, the host id, _ and the user name. The id is escaped, as it may hold
        // characters with a meaning in a pattern.
        static const QRegularExpression format(QStringLiteral(
                                                   "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}&&%1_%2$")
                                                   .arg(QRegularExpression::escape(host->id), SshdPeer::user()));
        QVERIFY2(format.match(model->tabKey).hasMatch(), qPrintable(model->tabKey));
        QCOMPARE(fixture.term->state->terms.keys(), QStringList{model->tabKey});
        QCOMPARE(fixture.term->state->currentKey.value(), model->tabKey);
        QVERIFY(host->lastConnection && *host->lastConnection >= before);
        // The version may rise after the opening has returned, hence the retry.
        QTRY_COMPARE(host->version, version + 1);
        QVERIFY(model->sshClient() && model->sshSession() && model->sftpClient());
        // Both connection lines are gone: the shell's output starts at the top.
        QVERIFY(!joined(*model).contains(QStringLiteral("Connected")));

        typeLine(*model, QStringLiteral("echo hello"));
        QVERIFY(waitForLine(*model, QStringLiteral("hello")));
        // The working folder is read once connected.
        QTRY_COMPARE_WITH_TIMEOUT(model->currentPath.value(), SshdPeer::homeDir(), SshTimeoutMs);
    }

    // A new key is asked for and recorded in the data folder; the next opening of the
    // same address and port is not asked again.
    void hostKeyIsAskedOnceAndRecorded()
    {
        const auto host = fixture.addHost(peer);
        QVERIFY(fixture.open(host));
        QCOMPARE(fixture.prompter->hostKeyRequests.size(), 1);
        const SshHostKeyInfo key = fixture.prompter->hostKeyRequests.first();
        QCOMPARE(key.status, SshHostKeyInfo::Status::New);
        QCOMPARE(key.port, peer.port());
        QVERIFY(key.fingerprint.startsWith(QStringLiteral("SHA256:")));
        QVERIFY(!key.keyType.isEmpty());
        QVERIFY(QFile::exists(QDir(RecordStoreHelper::instance().store().folder()).filePath("known_hosts")));

        const auto second = fixture.open(host);
        QVERIFY2(second->termStatus.value() == TermModel::StatusOk, qPrintable(joined(*second)));
        // Still 1: the second opening found the recorded key and put no question.
        QCOMPARE(fixture.prompter->hostKeyRequests.size(), 1);
    }

    void refusedHostKeyFails()
    {
        // The prompter now answers no to the host-key question, which ends the opening before any
        // log-in.
        fixture.prompter->trustHostKeys = false;
        const auto host = fixture.addHost(peer);
        const auto model = fixture.open(host);
        QVERIFY(model);
        QCOMPARE(model->termStatus.value(), TermModel::StatusFailed);
        QVERIFY2(joined(*model).contains(QStringLiteral("Connect fail: ")), qPrintable(joined(*model)));
        QVERIFY(!model->sshClient());
        // The failed tab stays in its row.
        QVERIFY(fixture.term->state->terms.contains(model->tabKey));
    }

    void wrongPasswordFails()
    {
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 0, QStringLiteral("not-the-password"));
        const auto model = fixture.open(host);
        QCOMPARE(model->termStatus.value(), TermModel::StatusFailed);
        QVERIFY2(joined(*model).contains(QStringLiteral("Connect fail: All authentication methods failed")),
                 qPrintable(joined(*model)));
    }

    void unreachableAddressFails()
    {
        const auto host = fixture.addHost(peer);
        // Changed on the object after the record was added; open() is given this object.
        host->port = closedPort();
        const auto model = fixture.open(host);
        QCOMPARE(model->termStatus.value(), TermModel::StatusFailed);
        QVERIFY(joined(*model).contains(QStringLiteral("Connect fail: ")));
        QVERIFY(!terminalLines(*model).contains(QStringLiteral("Connected")));
    }

    // The password is asked for before anything reaches the server; the typed password
    // serves this connection only.
    void emptyPasswordIsAskedAndNotStored()
    {
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 0, QString());
        fixture.prompter->secrets = {SshdPeer::password()};
        // Earlier tests wrote to the same log, so only the text after this point counts.
        const qint64 logged = peer.logSize();
        QString logWhenAsked;
        // Takes the log at the moment of the question: no connection in it yet, but one in the log
        // after the opening, proves the order.
        fixture.prompter->onSecretAsked = [&] { logWhenAsked = peer.logText().mid(logged); };
        const auto model = fixture.open(host);
        QVERIFY(!logWhenAsked.contains(QStringLiteral("Connection from")));
        QVERIFY(peer.logText().mid(logged).contains(QStringLiteral("Connection from")));
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        QCOMPARE(fixture.prompter->secretRequests.size(), 1);
        QCOMPARE(fixture.prompter->secretRequests.first().title, QStringLiteral("要求密码"));
        QVERIFY(!fixture.prompter->secretRequests.first().cancellable);
        // Present but empty, as it was before: the typed password was not written back.
        QCOMPARE(host->password, std::optional<QString>(QString()));
        typeLine(*model, QStringLiteral("echo typed-ok"));
        QVERIFY(waitForLine(*model, QStringLiteral("typed-ok")));
    }

    // Each keyboard-interactive prompt is asked with its own text; the answer to the
    // password prompt becomes the stored password.
    void keyboardInteractivePromptsAreAskedAndThePasswordKept()
    {
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 2, QString());
        fixture.prompter->secrets = {SshdPeer::password()};
        const auto model = fixture.open(host);
        QVERIFY2(model->termStatus.value() == TermModel::StatusOk, qPrintable(joined(*model)));
        QCOMPARE(fixture.prompter->secretRequests.size(), 1);
        const TermSecretRequest asked = fixture.prompter->secretRequests.first();
        // The wording is the server's, so the first letter is left out to match either case.
        QVERIFY2(asked.title.contains(QStringLiteral("assword")), qPrintable(asked.title));
        QCOMPARE(asked.label, asked.title);
        QCOMPARE(asked.hint, asked.title);
        // Looked up again by id and with retries, since the save may finish after the opening.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.hosts->getHostById(host->id)->password,
                                  std::optional<QString>(SshdPeer::password()), SshTimeoutMs);
        typeLine(*model, QStringLiteral("echo kbd-ok"));
        QVERIFY(waitForLine(*model, QStringLiteral("kbd-ok")));
    }

    void privateKeyHostsLogIn_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("ed25519 with pass phrase") << int(SshdPeer::Key::Ed25519) << true;
        QTest::newRow("pkcs#1 rsa with pass phrase") << int(SshdPeer::Key::RsaPkcs1) << true;
        QTest::newRow("ed25519 without") << int(SshdPeer::Key::Ed25519Plain) << false;
    }
    void privateKeyHostsLogIn()
    {
        QFETCH(int, kind);
        QFETCH(bool, encrypted);
        // Windows line ends and blank margins, as a pasted key may have them.
        QString text = peer.clientKeyText(SshdPeer::Key(kind));
        text = QStringLiteral("\n  ") + text.replace(u'\n', QStringLiteral("\r\n")) + QStringLiteral("  \n");
        // The pass phrase gets a space on each side, so the log-in succeeds only if such margins
        // do no harm. A key without a pass phrase gets nullopt, not an empty string.
        const auto certificate = fixture.addCertificate(
            text, encrypted ? std::optional<QString>(QString(u' ' + SshdPeer::keyPassphrase() + u' ')) : std::nullopt);
        QVERIFY(certificate);
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 1, QString());
        host->certificateId = certificate->id;
        const auto model = fixture.open(host);
        QVERIFY2(model->termStatus.value() == TermModel::StatusOk, qPrintable(joined(*model)));
        typeLine(*model, QStringLiteral("echo key-ok"));
        QVERIFY(waitForLine(*model, QStringLiteral("key-ok")));
    }

    void refusedKeyKindFails()
    {
        const auto certificate = fixture.addCertificate(peer.clientKeyText(SshdPeer::Key::Pkcs8), SshdPeer::keyPassphrase());
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 1, QString());
        host->certificateId = certificate->id;
        const qint64 logged = peer.logSize();
        const auto model = fixture.open(host);
        QCOMPARE(model->termStatus.value(), TermModel::StatusFailed);
        QVERIFY(joined(*model).contains(QStringLiteral("Connect fail: ")));
        // sshd logs Accepted for a successful log-in; its absence shows that the key did not get
        // the user in.
        QVERIFY(!peer.logText().mid(logged).contains(QStringLiteral("Accepted")));
    }

    void missingCertificateStopsWithoutConnecting_data()
    {
        // No id at all and an id without a record must end the same way.
        QTest::addColumn<std::optional<QString>>("certificateId");
        QTest::newRow("no id") << std::optional<QString>();
        QTest::newRow("deleted record") << std::optional<QString>("no-such-key");
    }
    void missingCertificateStopsWithoutConnecting()
    {
        QFETCH(std::optional<QString>, certificateId);
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 1);
        host->certificateId = certificateId;
        const auto model = fixture.open(host);
        // The status is Ok although nothing was connected; the missing client below is what tells
        // this state from a working tab.
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        const QStringList lines = terminalLines(*model);
        QCOMPARE(lines.at(0), QStringLiteral("Connected..."));
        QCOMPARE(lines.at(1), QStringLiteral("Certificate is not found, please check.."));
        QVERIFY(!model->sshClient());
        // No host-key question means that the connection never got as far as the handshake.
        QVERIFY(fixture.prompter->hostKeyRequests.isEmpty());
        // Typing has nowhere to go.
        typeLine(*model, QStringLiteral("echo nowhere"));
        // Typed text shows up only through the shell's echo; with no session the rows stay as they
        // were.
        QCOMPARE(terminalLines(*model), lines);
    }

    // A changed key is shown as changed; refusing it fails the opening.
    void changedHostKeyIsShownAsChanged()
    {
        const auto host = fixture.addHost(peer);
        QCOMPARE(fixture.open(host)->termStatus.value(), TermModel::StatusOk);
        // The server comes back with a new host key on the same address, so the recorded one no
        // longer fits.
        QVERIFY2(peer.restart(true), qPrintable(peer.errorString()));
        // Set only now: the first opening needed its key accepted to be recorded.
        fixture.prompter->trustHostKeys = false;
        const auto model = fixture.open(host);
        QCOMPARE(fixture.prompter->hostKeyRequests.size(), 2);
        QCOMPARE(fixture.prompter->hostKeyRequests.at(1).status, SshHostKeyInfo::Status::Changed);
        QVERIFY(fixture.prompter->hostKeyRequests.at(1).fingerprint != fixture.prompter->hostKeyRequests.at(0).fingerprint);
        // The recorded key comes along, for the user to compare.
        QCOMPARE(fixture.prompter->hostKeyRequests.at(1).storedFingerprint,
                 fixture.prompter->hostKeyRequests.at(0).fingerprint);
        QCOMPARE(fixture.prompter->hostKeyRequests.at(1).storedKeyType, fixture.prompter->hostKeyRequests.at(0).keyType);
        QVERIFY(fixture.prompter->hostKeyRequests.at(0).storedFingerprint.isEmpty());
        QCOMPARE(model->termStatus.value(), TermModel::StatusFailed);
        QVERIFY(joined(*model).contains(QStringLiteral("Connect fail: ")));
    }

    // The whole road through the desktop dialogs: the password dialog, then the host key.
    void throughTheDialogs()
    {
        // Replaces the fixture's prompter, so the questions come up as real dialogs in the window.
        fixture.term->setPrompter(std::make_shared<DialogTermPrompter>());
        const auto host = fixture.addHost(peer, QStringLiteral("utf-8"), 0, QString());
        // The outer optional is empty until the opening ends; the pointer in it is the result.
        auto pending = std::make_shared<std::optional<std::shared_ptr<TermModel>>>();
        // Started without waiting, because the dialogs below must be answered while the opening is
        // still running.
        detail::storeResult(fixture.term->createTerm(host, TermLogic::MainRow), pending);

        TermSecretDialog *password = shownIn<TermSecretDialog>(fixture.window);
        QVERIFY(password);
        QVERIFY(!password->isCancellable());
        QTest::keyClicks(password->field(), SshdPeer::password());
        password->okButton()->click();

        HostKeyDialog *key = shownIn<HostKeyDialog>(fixture.window);
        QVERIFY(key);
        key->acceptButton()->click();

        QTRY_VERIFY_WITH_TIMEOUT(pending->has_value(), SshTimeoutMs);
        const auto model = **pending;
        QCOMPARE(model->termStatus.value(), TermModel::StatusOk);
        typeLine(*model, QStringLiteral("echo dialogs-ok"));
        QVERIFY(waitForLine(*model, QStringLiteral("dialogs-ok")));
        QCOMPARE(host->password, std::optional<QString>(QString()));
    }

    // A tab closed while its opening runs does not come back, and its connection goes.
    void closingDuringTheOpening()
    {
        const auto host = fixture.addHost(peer);
        auto pending = std::make_shared<std::optional<std::shared_ptr<TermModel>>>();
        detail::storeResult(fixture.term->createTerm(host, TermLogic::MainRow), pending);
        // The tab is in the row and current as soon as createTerm returns, before the log-in ends.
        const QString key = fixture.term->state->currentKey.value();
        QVERIFY(fixture.term->state->terms.contains(key));
        // This copy keeps the model alive after closeTerm, so that it can be checked below.
        const auto model = fixture.term->state->terms.value(key);
        fixture.term->closeTerm(key);
        // The opening still has to run out: checked earlier, the tab would be gone even if the end
        // of the opening put it back.
        QTRY_VERIFY_WITH_TIMEOUT(pending->has_value(), SshTimeoutMs);
        QVERIFY(!fixture.term->state->terms.contains(key));
        QVERIFY(!model->sshClient());
        QVERIFY(!model->sshSession());
    }

    // Closing a tab ends its session on the server.
    void closingEndsTheServerSession()
    {
        const auto host = fixture.addHost(peer);
        const auto model = fixture.open(host);
        // $$ is the process id of the shell. The server runs on this machine, so the process can
        // be looked up under /proc.
        const QString pid = ask(*model, QStringLiteral("echo $$"));
        // An empty id would leave the path /proc/ itself, which exists and would make the wait
        // below time out.
        QVERIFY(!pid.isEmpty());
        fixture.term->closeTerm(model->tabKey);
        QVERIFY(!model->sshClient());
        // The client is dropped at once, but the shell ends in its own time, so this is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/") + pid), SshTimeoutMs);
    }
};

// Supplies main(); the moc file follows because a Q_OBJECT class defined in a .cpp needs its
// generated code included here.
QTEST_MAIN(TestTermOpen)
#include "tst_termopen.moc"
