// Log-ins of more than one step against a real sshd with AuthenticationMethods: after a
// partial success the client goes on with the methods the server names, a method tried
// before included; a log-in that fails after a partial success names the step the server
// still wants; what is kept for later steps is never offered in the first.

#include "SshTestUtil.h"

using namespace tavrix;
using namespace tavrix::test;

namespace {

const QString WrongAnswer = QStringLiteral("not it 9");

} // namespace

class TestSshLoginSteps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void steps_data();
    void steps();
};

void TestSshLoginSteps::steps_data()
{
    QTest::addColumn<QString>("methods");   // sshd's AuthenticationMethods
    QTest::addColumn<bool>("key");          // a key for the first step
    QTest::addColumn<bool>("laterKey");     // a key kept for later steps
    QTest::addColumn<QString>("password");  // empty: no password callback
    QTest::addColumn<bool>("prompts");      // a keyboard-interactive handler for every step
    QTest::addColumn<bool>("laterPrompts"); // one kept for later steps
    QTest::addColumn<QString>("answer");    // what the handler answers
    QTest::addColumn<QString>("failure");   // empty: logs in
    QTest::addColumn<int>("rounds");        // keyboard-interactive rounds the handler saw

    const QString right = SshdPeer::password();
    // A key host (key and password): the key is refused first, the password succeeds in
    // part, and the key is tried again.
    QTest::newRow("password, then key") << "password,publickey" << true << false << right << false << false
                                        << QString() << QString() << 0;
    QTest::newRow("key, then password") << "publickey,password" << true << false << right << false << false
                                        << QString() << QString() << 0;
    // The bastion set-up: a key, then a one-time code, here PAM's password prompt.
    QTest::newRow("key, then prompts kept for later")
        << "publickey,keyboard-interactive" << true << false << right << false << true << right << QString() << 1;
    // Keyboard-interactive is refused before the key and asked after it.
    QTest::newRow("prompts tried again after the key")
        << "publickey,keyboard-interactive" << true << false << QString() << true << false << right << QString() << 1;
    // A password host with a key record: the key serves the second step only.
    QTest::newRow("password, then key kept for later") << "password,publickey" << false << true << right << false
                                                       << false << QString() << QString() << 0;

    QTest::newRow("wrong password after the key")
        << "publickey,password" << true << false << WrongAnswer << false << false << QString()
        << QStringLiteral("服务器还需要密码验证") << 0;
    QTest::newRow("no key after the password")
        << "password,publickey" << false << false << right << false << false << QString()
        << QStringLiteral("服务器还需要密钥验证") << 0;
    QTest::newRow("wrong answer after the key")
        << "publickey,keyboard-interactive" << true << false << right << false << true << WrongAnswer
        << QStringLiteral("服务器还需要键盘交互验证") << 1;

    // One step: what is kept for later is not offered.
    QTest::newRow("later key unused in one step")
        << "publickey" << false << true << right << false << false << QString()
        << QStringLiteral("All authentication methods failed") << 0;
    QTest::newRow("later prompts unused in one step")
        << "keyboard-interactive" << false << false << QString() << false << true << right
        << QStringLiteral("All authentication methods failed") << 0;
}

void TestSshLoginSteps::steps()
{
    QFETCH(QString, methods);
    QFETCH(bool, key);
    QFETCH(bool, laterKey);
    QFETCH(QString, password);
    QFETCH(bool, prompts);
    QFETCH(bool, laterPrompts);
    QFETCH(QString, answer);
    QFETCH(QString, failure);
    QFETCH(int, rounds);

    SshdPeer peer({QStringLiteral("AuthenticationMethods ") + methods});
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    SshConnectOptions options = passwordOptions(peer);
    int passwordAsked = 0;
    options.password = {};
    if (!password.isEmpty()) {
        options.password = [&passwordAsked, password]() -> QCoro::Task<std::optional<QString>> {
            ++passwordAsked;
            co_return password;
        };
    }
    const SshKeySource keySource{peer.clientKeyText(SshdPeer::Key::Ed25519Plain), QString()};
    QVERIFY(!keySource.pem.isEmpty());
    if (key)
        options.keys = {keySource};
    if (laterKey)
        options.laterKeys = {keySource};
    QList<SshPromptRequest> requests;
    const SshPromptHandler handler = [&requests, answer](SshPromptRequest request) -> QCoro::Task<QStringList> {
        requests.append(request);
        co_return QStringList(request.prompts.size(), answer);
    };
    if (prompts)
        options.keyboardInteractive = handler;
    if (laterPrompts)
        options.laterKeyboardInteractive = handler;

    const qint64 logFrom = peer.logSize();
    SshConnection connection;
    auto opened = await(connection.open(options));
    QVERIFY(opened);
    if (failure.isEmpty()) {
        QVERIFY2(opened->ok(), qPrintable(opened->ok() ? QString() : opened->error().message));
        QVERIFY(connection.isConnected());
        // Two steps: the server saw a partial success before it let us in.
        QVERIFY(peer.waitForLog(QStringLiteral("Accepted "), 5000, logFrom));
        QVERIFY(peer.logText().mid(int(logFrom)).contains(QStringLiteral("Partial ")));
    } else {
        QVERIFY(!opened->ok());
        QCOMPARE(opened->error().kind, Error::Kind::Auth);
        QCOMPARE(opened->error().message, failure);
        QVERIFY(!connection.isConnected());
        QVERIFY(!opened->error().message.contains(WrongAnswer));
    }
    // The password is asked once per log-in, whatever step wants it.
    QVERIFY(passwordAsked <= 1);
    QCOMPARE(requests.size(), rounds);
    for (const SshPromptRequest &request : requests) {
        QCOMPARE(request.prompts.size(), 1);
        QVERIFY(request.prompts[0].text.contains(QStringLiteral("Password")));
    }
}

QTEST_GUILESS_MAIN(TestSshLoginSteps)
#include "tst_SshLoginSteps.moc"
