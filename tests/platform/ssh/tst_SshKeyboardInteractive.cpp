// Keyboard-interactive rounds that PAM behind sshd cannot produce (several prompts, echo
// on), from a one-connection test server on libssh's server API on 127.0.0.1.

#include "SshTestUtil.h"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Serves one connection on its own thread: asks one keyboard-interactive round of two
// prompts (the first echoed) and admits the client when both answers are right. Every
// other method is refused.
class PromptServer {
public:
    static constexpr const char *Name = "Tavrix check";
    static constexpr const char *Instruction = "Answer both";

    PromptServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PromptServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    int answersSeen() const { return m_answersSeen; }

private:
    void serve()
    {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        ssh_bind bind = ssh_bind_new();
        ssh_session session = ssh_new();
        ssh_key key = nullptr;
        ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key);
        ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key); // the bind owns the key now
        if (ssh_bind_accept_fd(bind, session, fd) == SSH_OK && ssh_handle_key_exchange(session) == SSH_OK) {
            ssh_set_auth_methods(session, SSH_AUTH_METHOD_INTERACTIVE);
            authenticate(session);
        }
        ssh_disconnect(session);
        ssh_free(session);
        ssh_bind_free(bind);
    }

    void authenticate(ssh_session session)
    {
        for (int round = 0; round < 20; ++round) {
            ssh_message message = ssh_message_get(session);
            if (!message)
                return;
            const bool interactive = ssh_message_type(message) == SSH_REQUEST_AUTH
                                  && ssh_message_subtype(message) == SSH_AUTH_METHOD_INTERACTIVE;
            if (interactive && !ssh_message_auth_kbdint_is_response(message)) {
                const char *prompts[] = {"User code: ", "Secret: "};
                char echo[] = {1, 0};
                ssh_message_auth_interactive_request(message, Name, Instruction, 2, prompts, echo);
            } else if (interactive) {
                m_answersSeen = ssh_userauth_kbdint_getnanswers(session);
                const bool right = m_answersSeen == 2
                                && qstrcmp(ssh_userauth_kbdint_getanswer(session, 0), "alpha") == 0
                                && qstrcmp(ssh_userauth_kbdint_getanswer(session, 1), "βeta") == 0;
                if (right) {
                    ssh_message_auth_reply_success(message, 0);
                    ssh_message_free(message);
                    // Stay until the client goes.
                    while (ssh_message next = ssh_message_get(session))
                        ssh_message_free(next);
                    return;
                }
                ssh_message_reply_default(message);
            } else {
                ssh_message_reply_default(message);
            }
            ssh_message_free(message);
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<int> m_answersSeen{-1};
    std::thread m_thread;
};

} // namespace

class TestSshKeyboardInteractive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void prompts_data();
    void prompts();
};

void TestSshKeyboardInteractive::prompts_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("answersSent");
    QTest::newRow("both right") << QStringList{QStringLiteral("alpha"), QStringLiteral("βeta")} << true << 2;
    QTest::newRow("second wrong") << QStringList{QStringLiteral("alpha"), QStringLiteral("gamma")} << false << 2;
    // One answer per prompt reaches the server, even when the handler gives fewer.
    QTest::newRow("too few answers") << QStringList{QStringLiteral("alpha")} << false << 2;
}

void TestSshKeyboardInteractive::prompts()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, loggedIn);
    QFETCH(int, answersSent);
    PromptServer server;
    QVERIFY(server.port() != 0);

    SshConnectOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = server.port();
    options.user = QStringLiteral("someone");
    options.verifyHostKey = [](SshHostKeyInfo) -> QCoro::Task<bool> { co_return true; };
    QList<SshPromptRequest> requests;
    options.keyboardInteractive = [&](SshPromptRequest request) -> QCoro::Task<QStringList> {
        requests.append(request);
        co_return answers;
    };
    SshConnection connection;
    auto opened = await(connection.open(options), 30000);
    QVERIFY(opened);
    QCOMPARE(opened->ok(), loggedIn);
    if (!loggedIn)
        QCOMPARE(opened->error().message, QStringLiteral("All authentication methods failed"));
    QCOMPARE(server.answersSeen(), answersSent);

    QCOMPARE(requests.size(), 1);
    const SshPromptRequest &request = requests.first();
    QCOMPARE(request.name, QString::fromLatin1(PromptServer::Name));
    QCOMPARE(request.instruction, QString::fromLatin1(PromptServer::Instruction));
    QCOMPARE(request.prompts.size(), 2);
    QCOMPARE(request.prompts[0].text, QStringLiteral("User code: "));
    QCOMPARE(request.prompts[0].echo, true);
    QCOMPARE(request.prompts[1].text, QStringLiteral("Secret: "));
    QCOMPARE(request.prompts[1].echo, false);
}

QTEST_GUILESS_MAIN(TestSshKeyboardInteractive)
#include "tst_SshKeyboardInteractive.moc"
