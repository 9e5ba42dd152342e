#include "support/TestSupport.h"
#include "ScriptedPrompter.h"
#include "core/session/TermAuth.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <memory>

using namespace tavrix;
using namespace tavrix::termauth;
using tavrix::test::ScriptedPrompter;


namespace {

SshPromptRequest request(const QStringList &texts)
{
    SshPromptRequest r;
    r.name = QStringLiteral("test");
    for (const QString &text : texts)
        r.prompts.append(SshPrompt{text, false});
    return r;
}

} // namespace

class TestTermAuth : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        QTest::newRow("key, phrase trimmed") << qint64(PrivateKey) << std::optional<QString>(" pw ")
                                             << std::optional<QString>("pw");
        QTest::newRow("key, only spaces") << qint64(PrivateKey) << std::optional<QString>("   ")
                                          << std::optional<QString>("");
        QTest::newRow("key, empty") << qint64(PrivateKey) << std::optional<QString>("") << std::optional<QString>();
        QTest::newRow("key, none") << qint64(PrivateKey) << std::optional<QString>() << std::optional<QString>();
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
        certificate.privateKey = QStringLiteral("\r\n -----BEGIN X-----\r\nabc\r\n-----END X-----\r\n  ");
        certificate.privateKeyPassword = stored;
        const SshKeySource key = keySource(certificate, type);
        QCOMPARE(key.pem, QStringLiteral("-----BEGIN X-----\nabc\n-----END X-----"));
        QCOMPARE(key.passphrase, passed);
    }

    void passwordDialogTexts()
    {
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
        host->password = QStringLiteral("old");
        auto prompter = std::make_shared<ScriptedPrompter>();
        prompter->secrets = {QStringLiteral("secret"), QStringLiteral("123456")};
        int saves = 0;
        const auto handler = promptHandler(Attempt::Opening, host, prompter, [&](const auto &) { ++saves; });

        const QStringList answers =
            QCoro::waitFor(handler(request({QStringLiteral("Password: "), QStringLiteral("Verification code: ")})));
        QCOMPARE(answers, (QStringList{"secret", "123456"}));
        QCOMPARE(prompter->secretRequests.size(), 2);
        QCOMPARE(prompter->secretRequests.at(1).title, QStringLiteral("Verification code: "));
        QCOMPARE(prompter->secretRequests.at(1).hint, QStringLiteral("Verification code: "));
        QVERIFY(prompter->secretRequests.at(1).cancellable);
        QCOMPARE(host->password, std::optional<QString>("secret"));
        QCOMPARE(saves, 1);
    }

    void oneTimeCodeIsNeverStored()
    {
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
        auto prompter = std::make_shared<ScriptedPrompter>();
        int saves = 0;
        const auto handler = promptHandler(Attempt::Opening, host, prompter, [&](const auto &) { ++saves; });
        QCOMPARE(QCoro::waitFor(handler(request({QStringLiteral("Password: ")}))), QStringList{QString()});
        QCOMPARE(host->password, std::optional<QString>("kept"));
        QCOMPARE(saves, 0);
    }

    void reconnectAnswersWithTheStoredPassword()
    {
        auto host = std::make_shared<HostModel>();
        host->password = QStringLiteral("stored");
        auto prompter = std::make_shared<ScriptedPrompter>();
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
        const QStringList answers =
            QCoro::waitFor(handler(request({QStringLiteral("Password: "), QStringLiteral("Code: ")})));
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
        QCOMPARE(host->password, std::optional<QString>("typed"));
        QCOMPARE(saves, 0);
    }

    void emptyRoundNeedsNoAnswer()
    {
        auto host = std::make_shared<HostModel>();
        auto prompter = std::make_shared<ScriptedPrompter>();
        const auto handler = promptHandler(Attempt::Opening, host, prompter, {});
        QVERIFY(QCoro::waitFor(handler(request({}))).isEmpty());
        QVERIFY(prompter->secretRequests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTermAuth)
#include "tst_termauth.moc"
