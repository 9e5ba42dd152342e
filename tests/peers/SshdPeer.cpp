#include "peers/SshdPeer.h"

#include "support/ProcessTable.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tavrix::test {

namespace {

// sshd has to be started by its absolute path, because it executes itself again for connections.
const QString Sshd = QStringLiteral("/usr/sbin/sshd");
const QString SshKeygen = QStringLiteral("/usr/bin/ssh-keygen");
constexpr int StartTimeoutMs = 15000;

// Serialises creating the account between test programs that start at the same time.
class AccountLock {
public:
    AccountLock()
        : m_fd(::open("/tmp/tavrix-test-account.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~AccountLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }

private:
    int m_fd;
};

// Hands a file made by root to the test account. False when the account does not exist yet or the
// change is refused.
bool chownToAccount(const QString &path)
{
    const passwd *account = ::getpwnam(SshdPeer::user().toUtf8().constData());
    return account && ::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0;
}

// Port 0 lets the kernel choose. The probe closes on return, so another process can take the port
// before sshd binds it; start() therefore tries several times.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Each key kind needs a name of its own, since clientKeyPath() takes an existing file as proof
// that the key was already made and authorised.
QString keyFileName(SshdPeer::Key key)
{
    switch (key) {
    case SshdPeer::Key::Ed25519: return QStringLiteral("id_ed25519");
    case SshdPeer::Key::Ed25519Plain: return QStringLiteral("id_ed25519_plain");
    case SshdPeer::Key::RsaPkcs1: return QStringLiteral("id_rsa_pkcs1");
    case SshdPeer::Key::Pkcs8: return QStringLiteral("id_rsa_pkcs8");
    }
    return {};
}

} // namespace

SshdPeer::SshdPeer(QStringList extraConfig)
    : m_extraConfig(std::move(extraConfig))
{
}

SshdPeer::~SshdPeer()
{
    stop();
    // The scratch folder lies in the account's home, outside m_dir, so the temporary folder's own
    // clean-up does not reach it. The check matters: a QDir with an empty path means the current
    // directory, which would be deleted instead.
    if (!m_scratch.isEmpty())
        QDir(m_scratch).removeRecursively();
}

QString SshdPeer::user()
{
    return QStringLiteral("tavrix-test");
}

QString SshdPeer::password()
{
    return QStringLiteral("Tavrix-Test-Pw-7319");
}

QString SshdPeer::keyPassphrase()
{
    return QStringLiteral("key pass phrase 42");
}

QString SshdPeer::homeDir()
{
    const passwd *account = ::getpwnam(user().toUtf8().constData());
    return account ? QString::fromLocal8Bit(account->pw_dir) : QString();
}

// Runs a helper program to its end, blocking the caller. True means a normal exit with code 0;
// otherwise m_error gets the program's name and the reason, such as its stderr.
bool SshdPeer::run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        m_error = program + QStringLiteral(": ") + process.errorString();
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    // chpasswd reads until end of input, so without this it would wait until the timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ")
                + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

// Can be repeated: existing accounts are reused, and their passwords are set again each time, so
// that they match password() whatever an earlier run left.
bool SshdPeer::ensureAccount()
{
    if (::geteuid() != 0) {
        m_error = QStringLiteral("the sshd peer needs root (useradd, sshd)");
        return false;
    }
    // Held until the function returns, so that looking for an account and adding it are one step.
    // Otherwise two programs could both find it absent, and the second useradd would fail.
    AccountLock lock;
    if (!::getpwnam(user().toUtf8().constData())
        && !run(QStringLiteral("/usr/sbin/useradd"), {QStringLiteral("-m"), QStringLiteral("-s"),
                                                      QStringLiteral("/bin/bash"), user()})) {
        return false;
    }
    if (!run(QStringLiteral("/usr/sbin/chpasswd"), {}, (user() + u':' + password() + u'\n').toUtf8()))
        return false;
    for (const auto &[name, shell] : m_accounts) {
        const bool exists = ::getpwnam(name.toUtf8().constData()) != nullptr;
        if (!exists
            && !run(QStringLiteral("/usr/sbin/useradd"), {QStringLiteral("-m"), QStringLiteral("-s"), shell, name}))
            return false;
        // An account left by an earlier run may have another shell than the one asked for now.
        if (exists && !run(QStringLiteral("/usr/sbin/usermod"), {QStringLiteral("-s"), shell, name}))
            return false;
        if (!run(QStringLiteral("/usr/sbin/chpasswd"), {}, (name + u':' + password() + u'\n').toUtf8()))
            return false;
    }
    const QString home = homeDir();
    if (home.isEmpty() || !QDir(home).exists()) {
        m_error = QStringLiteral("the test account has no home folder");
        return false;
    }
    return true;
}

// ssh-keygen asks before it overwrites a file, so the old pair is removed first. On the first
// start there is none, and the removals do nothing.
bool SshdPeer::makeHostKey()
{
    QFile::remove(hostKeyPath());
    QFile::remove(hostKeyPath() + QStringLiteral(".pub"));
    return run(SshKeygen, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                           QStringLiteral("-N"), QString(), QStringLiteral("-f"), hostKeyPath()});
}

// Only notes the account. start() creates it and launch() puts it in the config's user list;
// restart() does not create accounts, so add them before start().
void SshdPeer::addAccount(const QString &name, const QString &shell)
{
    m_accounts.append({name, shell});
}

// Does nothing when sshd already runs. After stop(), a further start() keeps the folder, host key,
// scratch folder and port of the first one.
bool SshdPeer::start()
{
    if (isRunning())
        return true;
    if (!ensureAccount())
        return false;
    QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege separation folder; kept
    if (!m_dir) {
        // Under /tmp, not TMPDIR: the account must reach the authorized keys in here.
        m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/tavrix-sshd-XXXXXX"));
        if (!m_dir->isValid()) {
            m_error = QStringLiteral("cannot make the peer's folder");
            return false;
        }
        // QTemporaryDir makes its folder for the owner alone, here root. Others need read and
        // search rights for the account to get at the files inside.
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                 | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                 | QFileDevice::ExeOther);
        QFile keys(m_dir->filePath(QStringLiteral("authorized_keys")));
        if (!keys.open(QIODevice::WriteOnly) || !makeHostKey())
            return false;
        keys.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                            | QFileDevice::ReadOther);
        // A random part of 12 hex digits, as in tavrix-0f3a5c7e9b12, keeps peers that share the
        // account apart.
        m_scratch = homeDir() + QStringLiteral("/tavrix-")
                  + QUuid::createUuid().toString(QUuid::Id128).left(12);
        if (!QDir().mkpath(m_scratch) || !chownToAccount(m_scratch)) {
            m_error = QStringLiteral("cannot make the scratch folder");
            return false;
        }
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Before the first success m_port is 0 and each attempt picks a new port; afterwards the
        // known port is tried again.
        if (launch(m_port ? m_port : freePort()))
            return true;
    }
    return false;
}

// One attempt on one port. The config is written afresh from the template, and m_port changes only
// on success.
bool SshdPeer::launch(quint16 port)
{
    QFile templ(sourcePath(QStringLiteral("peers/sshd_config.in")));
    if (!templ.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read the sshd config template");
        return false;
    }
    QString config = QString::fromUtf8(templ.readAll());
    config.replace(QStringLiteral("@DIR@"), m_dir->path());
    config.replace(QStringLiteral("@PORT@"), QString::number(port));
    QStringList allowed{user()};
    for (const auto &account : m_accounts)
        allowed.append(account.first);
    // Names are separated by spaces: with one added account "other" this gives "tavrix-test
    // other".
    config.replace(QStringLiteral("@USER@"), allowed.join(u' '));
    config.replace(QStringLiteral("@LOGLEVEL@"), m_logLevel);
    if (m_sftpLog) {
        // The program runs as the account through its shell, which opens the log.
        QFile log(sftpLogPath());
        // The account may not create files in the peer's folder, so root creates the log and gives
        // it away before the shell appends to it.
        if (!log.open(QIODevice::Append) || !chownToAccount(sftpLogPath())) {
            m_error = QStringLiteral("cannot make the SFTP request log");
            return false;
        }
        config.replace(QStringLiteral("@SFTP@"), QStringLiteral("/usr/lib/openssh/sftp-server -l INFO -e 2>>")
                                                     + sftpLogPath());
    } else {
        config.replace(QStringLiteral("@SFTP@"), QStringLiteral("internal-sftp"));
    }
    // sshd in general keeps the first value it reads for a keyword, so these lines add settings
    // rather than replace those of the template above.
    for (const QString &line : m_extraConfig)
        config += line + u'\n';
    if (!m_banner.isEmpty()) {
        const QString bannerPath = m_dir->filePath(QStringLiteral("banner"));
        QFile banner(bannerPath);
        if (!banner.open(QIODevice::WriteOnly | QIODevice::Truncate) || banner.write(m_banner) != m_banner.size()) {
            m_error = QStringLiteral("cannot write the banner");
            return false;
        }
        config += QStringLiteral("Banner ") + bannerPath + u'\n';
    }
    if (m_eightBitInput) {
        // The system's own settings first, so that only the reading of eight-bit bytes
        // changes; these three lines are what readline itself sets in an eight-bit locale.
        const QByteArray settings("$include /etc/inputrc\n"
                                  "set input-meta on\n"
                                  "set output-meta on\n"
                                  "set convert-meta off\n");
        const QString inputrcPath = m_dir->filePath(QStringLiteral("inputrc"));
        QFile inputrc(inputrcPath);
        if (!inputrc.open(QIODevice::WriteOnly | QIODevice::Truncate) || inputrc.write(settings) != settings.size()) {
            m_error = QStringLiteral("cannot write the shells' readline settings");
            return false;
        }
        config += QStringLiteral("SetEnv INPUTRC=") + inputrcPath + u'\n';
    }
    const QString configPath = m_dir->filePath(QStringLiteral("sshd_config"));
    QFile out(configPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write the sshd config");
        return false;
    }
    // Writes out what is still buffered; sshd reads the file while this object is still in scope.
    out.close();

    // The log is appended to over restarts. Starting from its present end keeps an earlier
    // launch's "Server listening" line on the same port from counting for this one.
    const qint64 logStart = logSize();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // sshd -D stays our child: it goes when this program dies, however it dies.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (const int cpu : m_cpus)
        CPU_SET(cpu, &cpus);
    const bool pin = !m_cpus.isEmpty();
    // Runs in the child between fork and exec, hence the copies and the bare system calls. The
    // death signal follows the thread that started sshd, not the whole program, so that thread
    // must live as long as the peer is needed. Processes that sshd forks inherit the CPU set.
    m_process->setChildProcessModifier([cpus, pin] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (pin)
            ::sched_setaffinity(0, sizeof cpus, &cpus);
    });
    // With -D sshd does not detach, so the process id held here is the listener's, on which the
    // search for connections relies.
    m_process->start(Sshd, {QStringLiteral("-D"), QStringLiteral("-f"), configPath, QStringLiteral("-E"),
                            logPath()});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("sshd did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    // sshd writes this line at log level INFO, so a quieter m_logLevel would let the wait run out.
    const QString ready = QStringLiteral("Server listening on 127.0.0.1 port %1").arg(port);
    const bool listening = QTest::qWaitFor(
        [&] {
            // An sshd that has exited, for example because the port was taken, also ends the wait.
            // That is why the state is checked again below.
            return m_process->state() != QProcess::Running
                || logText().mid(int(logStart)).contains(ready);
        },
        StartTimeoutMs);
    if (!listening || m_process->state() != QProcess::Running) {
        m_error = QStringLiteral("sshd did not listen on port %1: %2")
                      .arg(port)
                      .arg(logText().mid(int(logStart)).right(400));
        m_process->kill();
        m_process->waitForFinished(3000);
        m_process.reset();
        return false;
    }
    m_port = port;
    return true;
}

// Ends the listener, by force after five seconds. Connections have processes of their own, and
// listenerDescendants() finds none once the listener is gone, so call dropConnections() first if
// they must end too.
void SshdPeer::stop()
{
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
        m_process.reset();
    }
}

// Comes back on the same port with the same folder and client keys, so it needs an earlier
// successful start(). A new host key makes the server look like a different one to a client that
// remembers the old key.
bool SshdPeer::restart(bool newHostKey)
{
    stop();
    if (newHostKey && !makeHostKey())
        return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (launch(m_port))
            return true;
        // A moment before the next port: nothing says when one comes free.
        QTest::qWait(200);
    }
    return false;
}

// Collects children, grandchildren and so on of the listener, parents ahead of their children in
// the result. With stopEach, each one is halted as soon as it is found.
QList<qint64> SshdPeer::listenerDescendants(bool stopEach) const
{
    QList<qint64> found;
    if (!isRunning())
        return found;
    const qint64 listener = m_process->processId();
    // Parents before children is not the order of /proc, so scan until nothing is added.
    for (bool grew = true; grew;) {
        grew = false;
        for (const test::ProcessEntry &process : test::processTable()) {
            // A zombie is no connection any more.
            if (process.pid == listener || process.zombie || found.contains(process.pid))
                continue;
            if (process.parent == listener || found.contains(process.parent)) {
                if (stopEach)
                    ::kill(pid_t(process.pid), SIGSTOP);
                found.append(process.pid);
                grew = true;
            }
        }
    }
    return found;
}

void SshdPeer::dropConnections()
{
    // Each process found is stopped at once, so that none can fork a child after the scan
    // (sshd forks the post-log-in process right after the log-in); then all are killed.
    for (const qint64 pid : listenerDescendants(true))
        ::kill(pid_t(pid), SIGKILL);
}

QList<qint64> SshdPeer::connectionProcesses() const
{
    return listenerDescendants(false);
}

// Check for 0 before passing the result to kill(), where 0 means the caller's own process group.
qint64 SshdPeer::listenerProcessId() const
{
    return isRunning() ? m_process->processId() : 0;
}

// Reaches the processes found at this moment; unlike dropConnections() it does not halt them
// during the scan, so one forked meanwhile is not signalled.
void SshdPeer::signalConnections(int signal) const
{
    for (const qint64 pid : connectionProcesses())
        ::kill(pid_t(pid), signal);
}

bool SshdPeer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// Needs the scratch folder from start(). The same seed gives the same bytes, and a shorter file
// equals the beginning of a longer one, because whole blocks are generated whatever the size.
QString SshdPeer::createScratchFile(const QString &name, qint64 size, quint32 seed) const
{
    const QString path = m_scratch + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QRandomGenerator random(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        // The last write is cut to what is left: 1572864 bytes go out as 1048576 and then 524288.
        const qint64 n = std::min<qint64>(left, block.size());
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), n) != n)
            return {};
        left -= n;
    }
    file.close();
    chownToAccount(path);
    return path;
}

// Makes the key on first use and authorises it by adding its public half to authorized_keys. sshd
// reads that file at log-in, so no restart is needed. Later calls return the same path without a
// second entry; before start() the path is empty.
QString SshdPeer::clientKeyPath(Key key)
{
    const QString path = m_dir ? m_dir->filePath(keyFileName(key)) : QString();
    if (path.isEmpty() || QFile::exists(path))
        return path;
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-C"), QStringLiteral("tavrix-test")};
    switch (key) {
    case Key::Ed25519:
        arguments << QStringLiteral("-t") << QStringLiteral("ed25519") << QStringLiteral("-N") << keyPassphrase();
        break;
    case Key::Ed25519Plain:
        arguments << QStringLiteral("-t") << QStringLiteral("ed25519") << QStringLiteral("-N") << QString();
        break;
    case Key::RsaPkcs1:
        // PEM gives the older "BEGIN RSA PRIVATE KEY" form, whereas the Ed25519 keys above are in
        // OpenSSH's own format.
        arguments << QStringLiteral("-t") << QStringLiteral("rsa") << QStringLiteral("-b") << QStringLiteral("2048")
                  << QStringLiteral("-m") << QStringLiteral("PEM") << QStringLiteral("-N") << keyPassphrase();
        break;
    case Key::Pkcs8:
        // With a passphrase, PKCS8 gives a "BEGIN ENCRYPTED PRIVATE KEY" block.
        arguments << QStringLiteral("-t") << QStringLiteral("rsa") << QStringLiteral("-b") << QStringLiteral("2048")
                  << QStringLiteral("-m") << QStringLiteral("PKCS8") << QStringLiteral("-N") << keyPassphrase();
        break;
    }
    arguments << QStringLiteral("-f") << path;
    if (!run(SshKeygen, arguments))
        return {};
    QFile pub(path + QStringLiteral(".pub"));
    QFile keys(m_dir->filePath(QStringLiteral("authorized_keys")));
    if (!pub.open(QIODevice::ReadOnly) || !keys.open(QIODevice::Append))
        return {};
    keys.write(pub.readAll());
    return path;
}

// Makes the key if need be. Empty when that fails, since an empty path cannot be opened.
QString SshdPeer::clientKeyText(Key key)
{
    QFile file(clientKeyPath(key));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString SshdPeer::hostKeyPath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("host_key")) : QString();
}

QString SshdPeer::logPath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("sshd.log")) : QString();
}

QString SshdPeer::sftpLogPath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("sftp-requests.log")) : QString();
}

QString SshdPeer::sftpLogText() const
{
    QFile file(sftpLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString SshdPeer::logText() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A size in bytes, 0 while there is no log. Take it before an action and pass it to waitForLog()
// as from, so that older lines do not match.
qint64 SshdPeer::logSize() const
{
    return QFileInfo(logPath()).size();
}

// Reads the log again from that byte offset at each poll, and a log that cannot be opened counts
// as not found yet. The event loop runs meanwhile, so slots and timers of the test can fire during
// the wait.
bool SshdPeer::waitForLog(const QString &needle, int timeoutMs, qint64 from) const
{
    auto found = [&] {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
            return false;
        return QString::fromUtf8(file.readAll()).contains(needle);
    };
    return QTest::qWaitFor(found, timeoutMs);
}

} // namespace tavrix::test
