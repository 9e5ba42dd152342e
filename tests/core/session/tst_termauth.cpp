/*
 * Checks how a terminal tab answers a server's log-in prompts, prepares a key, shows a banner and
 * opens its connection. The smaller tests call the termauth functions directly, with a
 * ScriptedPrompter in place of the dialogs and a counter in place of saving the host. The later
 * ones build a whole tab with tabOf(), open it against an SshdPeer and read the outcome from the
 * tab's status and terminal text. Coroutines are run to their end by QCoro::waitFor() or finish(),
 * which turn the event loop. The certificate service is fetched in init() and let go in cleanup(),
 * around each test.
 */
#include "support/TestSupport.h"
#include "ScriptedPrompter.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/session/TermAuth.h"
#include "core/session/TermModel.h"
#include "core/session/TermOutputBroadcast.h"
#include "peers/PeerHost.h"
#include "platform/ssh/SshConnection.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"

#include <QCoro/QCoroTask>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace tavrix;
using namespace tavrix::termauth;
using tavrix::test::ScriptedPrompter;
using tavrix::test::SshdPeer;

namespace {

// One round of prompts as a server sends it, one entry per text and in the same order. An empty
// list gives a round without prompts, which emptyRoundNeedsNoAnswer() relies on.
SshPromptRequest request(const QStringList &texts)
{
    SshPromptRequest r;
    r.name = QStringLiteral("test");
    for (const QString &text : texts)
        r.prompts.append(SshPrompt{text, false});
    return r;
}

// Both parameters are taken by value, so the coroutine's frame keeps them while it is suspended. A
// task that throws never reaches the assignment: the flag stays false and finish() reports a
// failure after its full wait.
QCoro::Task<void> markFinished(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await task;
    *done = true;
}

// Runs the event loop until the task is done; false when it did not finish in time.
bool finish(QCoro::Task<void> &&task)
{
    // Shared with the coroutine, which may still be suspended when the wait below gives up after
    // 60 seconds. A plain local would then be written to after this function has returned.
    auto done = std::make_shared<bool>(false);
    markFinished(std::move(task), done);
    return QTest::qWaitFor([&] { return *done; }, 60000);
}

// Joins the terminal's lines with LF, so a test can look for text that runs over two lines, such
// as a banner's last line followed by "Connect fail: ".
QString terminalText(const TermModel &tab)
{
    QStringList lines;
    for (int i = 0; i < tab.terminal()->lineCount(); ++i)
        lines.append(tab.terminal()->lineText(i).text);
    return lines.join(u'\n');
}

} // namespace

class TestTermAuth : public QObject {
    Q_OBJECT

    test::LogicTestFixture fixture;
    // Set by init() and emptied by cleanup(); tabOf() hands it to each tab, so it must be called
    // between the two.
    std::shared_ptr<CertificateServiceLogic> certificates;
    TermOutputBroadcast broadcast;

    // Builds a tab with a real terminal but scripted dialogs. The save callback keeps the bare
    // pointer, so the counter must outlive the tab; the tests declare it before the tab for that
    // reason.
    std::shared_ptr<TermModel> tabOf(const std::shared_ptr<HostModel> &host,
                                     const std::shared_ptr<ScriptedPrompter> &prompter, int *saves)
    {
        auto environment = std::make_shared<TermEnvironment>();
        environment->prompter = prompter;
        environment->certificates = certificates;
        environment->saveHost = [saves](const std::shared_ptr<HostModel> &) { ++*saves; };
        auto terminal = std::make_unique<TerminalModel>();
        // Takes the terminal's address while the local pointer still owns it. The move below
        // passes on ownership and leaves the object where it is, so the address stays good; after
        // the move, get() would give null.
        auto controller = std::make_unique<TerminalController>(terminal.get());
        return std::make_shared<TermModel>(std::move(terminal), host, QUuid::createUuid().toString(),
                                           std::move(controller), environment);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(test::LogicTestFixture::prepareProcess()); }
    void init()
    {
        // The fixture has to be up before the service is asked for, and the service's box has to
        // be open before a test adds a certificate.
        QVERIFY(fixture.start());
        certificates = ServiceContainer::instance().ensure<CertificateServiceLogic>();
        QVERIFY(QCoro::waitFor(certificates->initBox()).ok());
    }
    void cleanup()
    {
        // Undoes init() in reverse: the test's own reference goes before the fixture stops.
        certificates.reset();
        fixture.stop();
    }

    // The word counts in either case, anywhere in the prompt, in English or Chinese. The result
    // matters beyond the dialog's wording: only an answer to a prompt that passes here may become
    // the host's password.
    void passwordPrompts_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("asksPassword");
        QTest::newRow("PAM") << "Password: " << true;
        QTest::newRow("lower case") << "password for tavrix:" << true;
        QTest::newRow("upper case") << "PASSWORD" << true;
        QTest::newRow("Chinese") << "请输入密码：" << true;
        QTest::newRow("one-time code") << "Verification code: " << false;
        QTest::newRow("empty") << "" << false;
    }
    void passwordPrompts()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, asksPassword);
        QCOMPARE(isPasswordPrompt(prompt), asksPassword);
    }

    void keySources_data()
    {
        QTest::addColumn<qint64>("type");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("passed");
        // For a key, the stored phrase is trimmed, so " pw " is passed as "pw".
        QTest::newRow("key, phrase trimmed") << qint64(PrivateKey) << std::optional<QString>(" pw ")
                                             << std::optional<QString>("pw");
        // Emptiness is judged before trimming: three spaces count as a phrase and arrive as an
        // empty string, while a phrase stored as empty arrives as none at all.
        QTest::newRow("key, only spaces") << qint64(PrivateKey) << std::optional<QString>("   ")
                                          << std::optional<QString>("");
        QTest::newRow("key, empty") << qint64(PrivateKey) << std::optional<QString>("") << std::optional<QString>();
        QTest::newRow("key, none") << qint64(PrivateKey) << std::optional<QString>() << std::optional<QString>();
        // Under the keyboard-interactive type an empty phrase stays an empty string, unlike the
        // key row above.
        QTest::newRow("prompts, empty") << qint64(KeyboardInteractive) << std::optional<QString>("")
                                        << std::optional<QString>("");
        QTest::newRow("prompts, none") << qint64(KeyboardInteractive) << std::optional<QString>()
                                       << std::optional<QString>();
    }
    void keySources()
    {
        QFETCH(qint64, type);
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, passed);
        CertificateModel certificate;
        // Has CR LF line ends plus blank space and line breaks around it. The expected text has
        // bare LF inside and nothing outside the BEGIN and END lines.
        certificate.privateKey = QStringLiteral("\r\n -----BEGIN X-----\r\nabc\r\n-----END X-----\r\n  ");
        certificate.privateKeyPassword = stored;
        const SshKeySource key = keySource(certificate, type);
        QCOMPARE(key.pem, QStringLiteral("-----BEGIN X-----\nabc\n-----END X-----"));
        QCOMPARE(key.passphrase, passed);
    }

    void bannerLinesAreSafe_data()
    {
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("shown");
        // A terminal needs the CR to go back to the first column; with LF alone the second line
        // would start below the end of the first.
        QTest::newRow("LF ends") << "Authorised use only.\nSecond line\n"
                                 << "Authorised use only.\r\nSecond line\r\n";
        // A CR directly before LF belongs to the line end and is neither doubled nor spelled out,
        // in contrast to the lone CR further down.
        QTest::newRow("CR LF ends") << "one\r\ntwo\r\n"
                                    << "one\r\ntwo\r\n";
        QTest::newRow("no last line end") << "only"
                                          << "only\r\n";
        QTest::newRow("empty lines kept") << "a\n\nb\n"
                                          << "a\r\n\r\nb\r\n";
        // An escape would colour or clear the screen, a lone CR overwrite the line.
        QTest::newRow("controls") << "\x1b[2Jred\x07\n"
                                  << "<U+001B>[2Jred<U+0007>\r\n";
        QTest::newRow("lone CR") << "visible\rhidden\n"
                                 << "visible<U+000D>hidden\r\n";
        // U+202E makes the text after it display right to left, so it is spelled out although it
        // is no control code like the ones above.
        QTest::newRow("direction override") << QString::fromUtf16(u"ab\u202Ecd\n") << "ab<U+202E>cd\r\n";
        QTest::newRow("Chinese") << "仅限授权使用\n"
                                 << "仅限授权使用\r\n";
        // No line end is added here, though "only" gets one: an absent banner must not leave a
        // blank line.
        QTest::newRow("empty") << ""
                               << "";
    }
    void bannerLinesAreSafe()
    {
        QFETCH(QString, banner);
        QFETCH(QString, shown);
        QCOMPARE(bannerLines(banner), shown);
    }

    void passwordDialogTexts()
    {
        // With false the request cannot be cancelled. The reconnect test below expects the same
        // three texts in a request that can.
        const TermSecretRequest r = passwordRequest(false);
        QCOMPARE(r.title, QStringLiteral("要求密码"));
        QCOMPARE(r.label, QStringLiteral("密码"));
        QCOMPARE(r.hint, QStringLiteral("请输入密码"));
        QVERIFY(!r.cancellable);
    }

    // Opening: each prompt is asked; only the answer to a password prompt is kept as the
    // host's password, and saved.
    void openingAsksEveryPromptAndKeepsOnlyThePassword()
    {
        auto host = std::make_shared<HostModel>();
        // An earlier value, so that the check further down proves the typed password replaces it.
        host->password = QStringLiteral("old");
        auto prompter = std::make_shared<ScriptedPrompter>();
        // Handed out in order: the first answers the password prompt, the second the code.
        prompter->secrets = {QStringLiteral("secret"), QStringLiteral("123456")};
        int saves = 0;
        const auto handler = promptHandler(Attempt::Opening, host, prompter, [&](const auto &) { ++saves; });

        const QStringList answers = QCoro::waitFor(handler(request({QStringLiteral("Password: "), QStringLiteral("Verification code: ")})));
        QCOMPARE(answers, (QStringList{"secret", "123456"}));
        QCOMPARE(prompter->secretRequests.size(), 2);
        // A prompt that does not ask for a password shows the server's own words, as title and as
        // hint.
        QCOMPARE(prompter->secretRequests.at(1).title, QStringLiteral("Verification code: "));
        QCOMPARE(prompter->secretRequests.at(1).hint, QStringLiteral("Verification code: "));
        QVERIFY(prompter->secretRequests.at(1).cancellable);
        QCOMPARE(host->password, std::optional<QString>("secret"));
        // One save for the round: the code, answered second, brings none and does not overwrite
        // the password.
        QCOMPARE(saves, 1);
    }

    void oneTimeCodeIsNeverStored()
    {
        // Starts without a password, so a code stored by mistake would show up as a value where
        // none is expected.
        auto host = std::make_shared<HostModel>();
        auto prompter = std::make_shared<ScriptedPrompter>();
        prompter->secrets = {QStringLiteral("654321")};
        int saves = 0;
        const auto handler = promptHandler(Attempt::Opening, host, prompter, [&](const auto &) { ++saves; });
        QCOMPARE(QCoro::waitFor(handler(request({QStringLiteral("Token: ")}))), QStringList{"654321"});
        QCOMPARE(host->password, std::optional<QString>());
        QCOMPARE(saves, 0);
    }

    void cancelAnswersEmptyAndChangesNothing()
    {
        auto host = std::make_shared<HostModel>();
        host->password = QStringLiteral("kept");
        // No secrets are scripted, which makes the prompter act as a user who cancels.
        auto prompter = std::make_shared<ScriptedPrompter>();
        int saves = 0;
        const auto handler = promptHandler(Attempt::Opening, host, prompter, [&](const auto &) { ++saves; });
        // One prompt still gets one answer, an empty one, since the protocol wants as many
        // responses as there were prompts.
        QCOMPARE(QCoro::waitFor(handler(request({QStringLiteral("Password: ")}))), QStringList{QString()});
        QCOMPARE(host->password, std::optional<QString>("kept"));
        QCOMPARE(saves, 0);
    }

    void reconnectAnswersWithTheStoredPassword()
    {
        auto host = std::make_shared<HostModel>();
        host->password = QStringLiteral("stored");
        auto prompter = std::make_shared<ScriptedPrompter>();
        // No save callback is passed: the stored password answers without a dialog and leaves
        // nothing new to save.
        const auto handler = promptHandler(Attempt::Reconnect, host, prompter, {});
        QCOMPARE(QCoro::waitFor(handler(request({QStringLiteral("Password: ")}))), QStringList{"stored"});
        QVERIFY(prompter->secretRequests.isEmpty());
    }

    void reconnectAsksWhenNothingIsStoredAndKeepsItInMemory()
    {
        auto host = std::make_shared<HostModel>();
        auto prompter = std::make_shared<ScriptedPrompter>();
        prompter->secrets = {QStringLiteral("typed"), QStringLiteral("777")};
        int saves = 0;
        const auto handler = promptHandler(Attempt::Reconnect, host, prompter, [&](const auto &) { ++saves; });
        const QStringList answers = QCoro::waitFor(handler(request({QStringLiteral("Password: "), QStringLiteral("Code: ")})));
        QCOMPARE(answers, (QStringList{"typed", "777"}));
        QCOMPARE(prompter->secretRequests.size(), 2);
        // The password is asked in the password dialog, with "取消"; the code in the
        // server's words.
        const TermSecretRequest &asked = prompter->secretRequests.at(0);
        QCOMPARE(asked.title, QStringLiteral("要求密码"));
        QCOMPARE(asked.label, QStringLiteral("密码"));
        QCOMPARE(asked.hint, QStringLiteral("请输入密码"));
        QVERIFY(asked.cancellable);
        QCOMPARE(prompter->secretRequests.at(1).title, QStringLiteral("Code: "));
        // The typed password goes into the host object, where a later reconnect finds it, but
        // unlike on opening the save callback is not called.
        QCOMPARE(host->password, std::optional<QString>("typed"));
        QCOMPARE(saves, 0);
    }

    void emptyRoundNeedsNoAnswer()
    {
        auto host = std::make_shared<HostModel>();
        auto prompter = std::make_shared<ScriptedPrompter>();
        const auto handler = promptHandler(Attempt::Opening, host, prompter, {});
        // Servers may send a round without prompts, and it is still answered, with an empty list.
        // No dialog may open for it.
        QVERIFY(QCoro::waitFor(handler(request({}))).isEmpty());
        QVERIFY(prompter->secretRequests.isEmpty());
    }

    // A tab of a host against a server that wants two methods in a row: each connection
    // type logs in with what the host has, and the keyboard-interactive step of a key
    // host is asked in the prompter's dialog.
    void twoSteps_data()
    {
        // The value of sshd's AuthenticationMethods: a comma-separated list whose methods must all
        // succeed, in the order given.
        QTest::addColumn<QString>("methods");
        QTest::addColumn<qint64>("type");
        QTest::addColumn<bool>("keyRecord");
        QTest::addColumn<QString>("failure"); // empty: the tab connects
        QTest::addColumn<int>("dialogs");
        QTest::newRow("key host, then a one-time code")
            << "publickey,keyboard-interactive" << qint64(PrivateKey) << true << QString() << 1;
        // The type does not limit what the host may use: its password serves the first step and
        // its key the second, without a dialog.
        QTest::newRow("key host, password first") << "password,publickey" << qint64(PrivateKey) << true << QString() << 0;
        QTest::newRow("password host with a key record")
            << "password,publickey" << qint64(Password) << true << QString() << 0;
        // The password is accepted, but the second step needs a key and the host has none, so the
        // tab must fail and name what is missing.
        QTest::newRow("password host without a key")
            << "password,publickey" << qint64(Password) << false << QStringLiteral("服务器还需要密钥验证") << 0;
    }
    void twoSteps()
    {
        QFETCH(QString, methods);
        QFETCH(qint64, type);
        QFETCH(bool, keyRecord);
        QFETCH(QString, failure);
        QFETCH(int, dialogs);
        SshdPeer peer({QStringLiteral("AuthenticationMethods ") + methods});
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));

        auto host = test::peerHost(peer);
        host->connectionType = type;
        if (keyRecord) {
            // The host refers to its key by id only, so the record has to be in the certificate
            // service before the tab opens.
            auto certificate = std::make_shared<CertificateModel>();
            certificate->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            certificate->name = QStringLiteral("key");
            certificate->privateKey = peer.clientKeyText(SshdPeer::Key::Ed25519Plain);
            QVERIFY(!certificate->privateKey.isEmpty());
            QVERIFY(QCoro::waitFor(certificates->addCertificate(certificate)).ok());
            host->certificateId = certificate->id;
        }
        auto prompter = std::make_shared<ScriptedPrompter>();
        // Scripted for every row, even where no dialog is expected; the count of requests below
        // shows whether it was used.
        prompter->secrets = {SshdPeer::password()};
        int saves = 0;
        const auto tab = tabOf(host, prompter, &saves);
        // True only means that the attempt ended: a refused log-in finishes the task as well.
        // Success or failure is read from the tab afterwards.
        QVERIFY(finish(tab->openConnection(broadcast)));

        QCOMPARE(prompter->secretRequests.size(), dialogs);
        if (dialogs > 0) {
            // The server's own prompt in the dialog of the keyboard-interactive type; the
            // password it took is kept as the host's.
            QVERIFY(prompter->secretRequests.at(0).title.contains(QStringLiteral("Password")));
            QCOMPARE(saves, 1);
        }
        if (failure.isEmpty()) {
            QVERIFY2(tab->sshClient() && tab->sshClient()->isConnected(), qPrintable(terminalText(*tab)));
            QCOMPARE(tab->termStatus.value(), int(TermModel::StatusOk));
        } else {
            QCOMPARE(tab->termStatus.value(), int(TermModel::StatusFailed));
            QVERIFY2(terminalText(*tab).contains(QStringLiteral("Connect fail: ") + failure),
                     qPrintable(terminalText(*tab)));
        }
        tab->close();
    }

    // The server's banner comes before the shell's first output, as plain text.
    void bannerShownBeforeTheShell()
    {
        SshdPeer peer;
        // Set before start(). The escape would turn the following text red if it reached the
        // terminal as it is.
        peer.setBanner(QByteArrayLiteral("Authorised use only.\n\x1b[31mMonitored\x07\n"));
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        auto prompter = std::make_shared<ScriptedPrompter>();
        int saves = 0;
        const auto tab = tabOf(test::peerHost(peer), prompter, &saves);
        QVERIFY(finish(tab->openConnection(broadcast)));
        QVERIFY2(tab->sshClient() && tab->sshClient()->isConnected(), qPrintable(terminalText(*tab)));
        // The shell's prompt ends with "$ ".
        QTRY_VERIFY_WITH_TIMEOUT(terminalText(*tab).contains(u'$'), 20000);
        const QStringList lines = terminalText(*tab).split(u'\n');
        QCOMPARE(lines.at(0).trimmed(), QStringLiteral("Authorised use only."));
        // The escape takes 8 columns as <U+001B> and "[31m" another 4, so the "M" stands in column
        // 12, the cell whose colour is checked below.
        QCOMPARE(lines.at(1).trimmed(), QStringLiteral("<U+001B>[31mMonitored<U+0007>"));
        QVERIFY(!lines.at(0).contains(QStringLiteral("Connected")));
        QVERIFY(terminalText(*tab).indexOf(u'$') > terminalText(*tab).indexOf(QStringLiteral("Monitored")));
        // Shown as text: the escape coloured nothing.
        QVERIFY(tab->terminal()->foreground(1, 12).isDefault());
        tab->close();
    }

    void bannerShownWhenTheLogInFails()
    {
        SshdPeer peer;
        peer.setBanner(QByteArrayLiteral("Authorised use only.\n"));
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        auto host = test::peerHost(peer);
        // Replaces the password that would work, so the peer refuses the log-in after it has sent
        // its banner.
        host->password = QStringLiteral("wrong password");
        auto prompter = std::make_shared<ScriptedPrompter>();
        int saves = 0;
        const auto tab = tabOf(host, prompter, &saves);
        QVERIFY(finish(tab->openConnection(broadcast)));
        const QString text = terminalText(*tab);
        // The failure stands on the line right below the banner, because the banner's text ends
        // with a line break of its own.
        QVERIFY2(text.contains(QStringLiteral("Authorised use only.\nConnect fail: ")), qPrintable(text));
        tab->close();
    }
};

QTEST_GUILESS_MAIN(TestTermAuth)
#include "tst_termauth.moc"
