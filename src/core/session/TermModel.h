#pragma once

#include "core/model/HostModel.h"
#include "core/model/monitoring/MonitoringRecords.h"
#include "core/session/TermAuth.h"
#include "core/session/TermPrompter.h"
#include "core/reactive/Observable.h"
#include "platform/common/Result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace tavrix {

class CertificateServiceLogic;
class ForwardModel;
class ForwardServiceLogic;
class PortForwardEngine;
class SftpClient;
class SshConnection;
class SshShell;
class TermIoRoute;
class TermOutputBroadcast;
class TerminalController;
class TerminalModel;
class TermMonitor;
class ZmodemFilePicker;

// The records of the SFTP panel and the file editing, defined with those panels.
class FileItem;
class FileManager;
class WatchFiles;

// What every tab needs from the program around it while it connects: who answers its
// questions, where accepted host keys are kept, and who answers ZMODEM transfers. Made
// by the terminal controller and shared by its tabs.
struct TermEnvironment {
    std::shared_ptr<TermPrompter> prompter;
    // File of the accepted host keys; empty keeps none, so every key is asked for.
    QString knownHostsPath;
    // The picker of one connection's ZMODEM transfers; none declines them all.
    std::function<std::unique_ptr<ZmodemFilePicker>(const QString &tabKey)> zmodemPicker;
    // Saves a host record without waiting, as a keyboard-interactive password answer needs.
    termauth::HostSaver saveHost;
    // Where a tab finds the private key of its host and its saved port forwards; without
    // them a key log-in finds no key and no forward starts.
    std::shared_ptr<CertificateServiceLogic> certificates;
    std::shared_ptr<ForwardServiceLogic> forwards;
};

// One terminal tab: its terminal emulator with the selection, the SSH connection with
// the interactive shell and the SFTP client, the host record it was opened for (the host
// service's own object), and the observable values the status bar and the side panels
// read. Owned by its row of the terminal controller; the connection, shell, SFTP client
// and timer belong to it and end with it.
class TermModel : public QObject, public std::enable_shared_from_this<TermModel> {
    Q_OBJECT
public:
    static constexpr int StatusOk = 0;
    static constexpr int StatusFailed = 2;

    TermModel(std::unique_ptr<TerminalModel> terminal, std::shared_ptr<HostModel> host, QString tabKey,
              std::unique_ptr<TerminalController> controller, std::shared_ptr<TermEnvironment> environment);
    ~TermModel() override;

    // A random UUID, "&&", the host id, "_" and the user name; the key in its row.
    const QString tabKey;
    // 0 while opening and once open, 2 after a failed opening or once the connection
    // has ended (the shell exited, the server closed or stopped answering); a successful
    // reconnection makes it 0 again.
    Observable<int> termStatus{StatusOk};

    TerminalModel *terminal() const { return m_terminal.get(); }
    TerminalController *terminalController() const { return m_controller.get(); }
    // Set once a connection is made; a reconnection puts its own here.
    const std::shared_ptr<SshConnection> &sshClient() const { return m_client; }
    SshShell *sshSession() const { return m_shell.get(); }
    const std::shared_ptr<SftpClient> &sftpClient() const { return m_sftp; }
    QTimer *infoTimer() const { return m_infoTimer.get(); }
    // The output routing of the connection; null until the shell is up.
    TermIoRoute *ioRoute() const { return m_route.get(); }

    const std::shared_ptr<HostModel> host;

    Observable<CpuReport> cpuReport;
    Observable<TopProcesses> topProcesses;
    Observable<FileSystemData> fileSystemData;
    Observable<MemoryModel> memoryModel{MemoryModel::zero()};
    Observable<NetworkStatModel> networkStat;
    Observable<QString> runTimeText{QStringLiteral("-")};
    ObservableList<std::shared_ptr<FileItem>> sftpFiles;
    // The SFTP panel's folder, as a wire text of the server's bytes (codec::WireText); the
    // path field shows it through shownRemote.
    Observable<QString> sftpPathController{QStringLiteral("/")};
    // The shell's current remote folder as the terminal reads it: from "pwd" after
    // connecting, then from the terminal view's tracking of "cd".
    Observable<QString> currentPath{QStringLiteral("/")};
    const std::shared_ptr<ForwardServiceLogic> forwardServiceLogic;
    // The monitoring timer's ticks; never reset, so a new start keeps the schedule's phase.
    qint64 tick = 0;

    // The connection part of an opening: log-in material by the host's connection type,
    // host-key check, shell, SFTP client, the terminal cleared, input and output routed by
    // the host's encoding, then startInfoTimer(). A failure sets status 2 and writes
    // "Connect fail: " and the reason into the terminal. Completes when the attempt ended.
    QCoro::Task<void> openConnection(TermOutputBroadcast &broadcast);
    // Connects the same tab again: first ends the connection, shell, SFTP client and
    // monitoring it has, so one terminal is never fed by two shells. The status stays.
    QCoro::Task<void> reConnect(TermOutputBroadcast &controller);
    // Sets currentPath from "pwd", run over the connection beside the shell, unless the
    // terminal moved it while "pwd" ran.
    QCoro::Task<void> getDefaultPath();
    // The folder a log-in starts in, as the last getDefaultPath read it; empty until then.
    QString loginFolder() const { return m_loginFolder; }
    // Whether the path is a folder on the server, asked over a command channel of its own;
    // false without a connection or when the command fails.
    QCoro::Task<bool> checkServerPathExist(QString path);
    // The tab's background work once connected: reads the remote working folder, starts
    // the host's saved port forwards, runs the collectors once and then on a one-second
    // timer, which ends at the first tick that finds the connection closed. A new start
    // replaces a running timer.
    void startInfoTimer();
    // Starts every saved forward of the tab's host on the current connection, without
    // waiting; a forward that cannot start says so on the console or in the error log.
    void startForwards();
    // Starts one forward on the current connection: completes once it listens or the
    // server has accepted it, or with why not. It serves until that connection ends.
    QCoro::Task<Result<void>> startForward(ForwardModel forward);
    // The forwards running on the current connection; null before the first one.
    PortForwardEngine *portForwards() const { return m_forwards.get(); }
    void stopInfoTimer();
    // The collectors, made on first use.
    TermMonitor &monitor();
    // A remote name or path of this tab's server (a wire text) as the user reads it: what
    // is not UTF-8 read by the host's encoding, as its terminal reads it.
    QString shownRemote(const QString &wireText) const;
    // A path as the terminal has it (typed there, or read from "pwd" as the terminal reads
    // output) as the wire text of the bytes the shell means: on a host of another encoding
    // than UTF-8, the text in that encoding, as the terminal sends what is typed; a text
    // the encoding cannot hold goes as UTF-8.
    QString remoteFromTerminal(const QString &text) const;

    // Ends the tab's connection: the client with all its channels, then the shell. An
    // attempt still running gives up at its next step and closes what it made.
    void close();
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    // The client, shell, SFTP client or status changed: the row shows the tab anew.
    void connectionChanged();

private:
    struct Plan;

    QCoro::Task<void> attempt(termauth::Attempt kind, TermOutputBroadcast *broadcast);
    QCoro::Task<std::optional<Plan>> makePlan(termauth::Attempt kind);
    void endConnection();
    // The shell or the connection of attempt number ended without the tab asking: says
    // so in the terminal, marks the tab failed and closes what is left of the connection.
    void connectionEnded(quint64 number, const QString &reason);
    void failed(termauth::Attempt kind, const Error &error, quint64 number);
    // Writes the program's own notice into the terminal at the start of a line.
    void writeNotice(QStringView text);
    bool isCurrent(quint64 number) const { return !m_closed && number == m_attempts; }

    std::unique_ptr<TerminalModel> m_terminal;
    std::unique_ptr<TerminalController> m_controller;
    std::shared_ptr<TermEnvironment> m_environment;
    std::shared_ptr<SshConnection> m_client;
    std::shared_ptr<SshShell> m_shell;
    std::shared_ptr<SftpClient> m_sftp;
    std::unique_ptr<TermIoRoute> m_route;
    std::unique_ptr<QTimer> m_infoTimer;
    // Forwards of the current connection; they end with it.
    std::unique_ptr<PortForwardEngine> m_forwards;
    std::unique_ptr<TermMonitor> m_monitor;
    quint64 m_attempts = 0;
    QString m_loginFolder;
    bool m_closed = false;
};

} // namespace tavrix
