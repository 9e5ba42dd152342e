#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tavrix::test {

// A real OpenSSH sshd on 127.0.0.1 for tests and benchmarks: its own folder under /tmp
// with config, host key, authorized keys, pid file and a log (DEBUG3 unless asked for
// another level), on a port picked at start. It logs in the account "tavrix-test"
// (created when missing, its password set on every start) by password, keyboard-interactive through PAM or the client keys made
// here. Each peer has its own authorized-keys file, so peers of tests that run at the
// same time do not disturb each other; each also gets a scratch folder in the account's
// home, removed with the peer. Needs root (useradd, sshd). The process stops with the
// peer, and also when the test program dies.
class SshdPeer {
public:
    enum class Key {
        Ed25519,      // OpenSSH format, encrypted with keyPassphrase()
        Ed25519Plain, // OpenSSH format, no pass phrase
        RsaPkcs1,     // "RSA PRIVATE KEY" with DEK-Info, encrypted with keyPassphrase()
        Pkcs8,        // "ENCRYPTED PRIVATE KEY" (PKCS#8), which the client must refuse
    };

    // Lines added to the config, e.g. "MaxSessions 4". The first value of a keyword wins,
    // so only keywords the template does not set can be given.
    explicit SshdPeer(QStringList extraConfig = {});
    ~SshdPeer();
    SshdPeer(const SshdPeer &) = delete;
    SshdPeer &operator=(const SshdPeer &) = delete;

    // Serves SFTP by OpenSSH's sftp-server program instead of sshd's built-in server; it
    // appends one line per request (opendir, open, mkdir, rename, ...) at level INFO to
    // sftpLogPath(). Takes effect at the next start or restart.
    void logSftpRequests() { m_sftpLog = true; }
    QString sftpLogPath() const;
    QString sftpLogText() const;
    // The sshd log's level ("INFO", "DEBUG3", ...); DEBUG3, which tests reading the key
    // exchange or channel requests need. Takes effect at the next start or restart.
    void setLogLevel(const QString &level) { m_logLevel = level; }
    // The processors sshd, and every process it starts, may run on; empty: those of this
    // program. Takes effect at the next start or restart.
    void setCpus(QList<int> cpus) { m_cpus = std::move(cpus); }
    // The pre-log-in banner sshd sends (its Banner file), bytes as given. Takes effect at
    // the next start or restart.
    void setBanner(const QByteArray &text) { m_banner = text; }
    // The account's shells take a typed byte with the high bit set as a character, as a
    // shell does on a host whose locale is GBK or another eight-bit set. The account runs in
    // the C locale, where readline reads such a byte as Meta and a key (0xB2 0xE2 as M-2
    // M-b) whenever it arrives on its own rather than behind other typed text. Takes effect
    // at the next start or restart.
    void takeEightBitInputAsText() { m_eightBitInput = true; }
    // Another account with the same password and its own login shell ("/bin/dash"), made
    // when missing; allowed to log in from the next start on.
    void addAccount(const QString &name, const QString &shell);

    bool start();
    void stop();
    // Starts again on the same port, with a new host key when asked.
    bool restart(bool newHostKey);
    bool isRunning() const;
    // Kills the processes serving the connections open now; the listener stays. To the
    // clients the connection drops as if the server host had gone.
    void dropConnections();
    // The processes serving the connections open now (every process below the listener).
    QList<qint64> connectionProcesses() const;
    // The listening sshd, 0 when it does not run.
    qint64 listenerProcessId() const;
    // Stops (SIGSTOP) or resumes (SIGCONT) those processes: a stopped server keeps its
    // connections open but answers nothing.
    void signalConnections(int signal) const;
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    static QString user();
    static QString password();
    static QString keyPassphrase();
    static QString homeDir();
    // A folder of this peer in the account's home, owned by the account.
    QString scratchDir() const { return m_scratch; }
    // Writes size pseudo-random bytes (from seed) to scratchDir()/name, owned by the
    // account, without holding them all in memory; returns the path.
    QString createScratchFile(const QString &name, qint64 size, quint32 seed) const;

    // A client private key of that kind, made on first use and authorized for log-in.
    QString clientKeyPath(Key key);
    QString clientKeyText(Key key);
    QString hostKeyPath() const;

    QString logPath() const;
    QString logText() const;
    qint64 logSize() const;
    // Waits (running the event loop) until the log, from byte offset on, holds needle.
    bool waitForLog(const QString &needle, int timeoutMs, qint64 from = 0) const;

private:
    // Every process below the listener, found through /proc by parent id; stopped as found
    // when asked.
    QList<qint64> listenerDescendants(bool stopEach) const;
    bool ensureAccount();
    bool makeHostKey();
    bool launch(quint16 port);
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {});

    QStringList m_extraConfig;
    QList<std::pair<QString, QString>> m_accounts; // extra accounts: name, login shell
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_scratch;
    QString m_error;
    bool m_sftpLog = false;
    QString m_logLevel = QStringLiteral("DEBUG3");
    QList<int> m_cpus;
    QByteArray m_banner;
    bool m_eightBitInput = false;
};

} // namespace tavrix::test
