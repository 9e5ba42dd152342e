#pragma once

#include "core/model/tunnel/ForwardModel.h"
#include "platform/common/Result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tavrix {

class SshConnection;

// The port forwards a tab runs on one SSH connection. A local forward listens on this
// computer and carries each accepted connection through a direct-tcpip channel, opened
// one at a time; a remote forward has the server listen and carries each channel it
// brings to a new connection made from here, one at a time. Every forward stops, its
// listener closed, its server-side port cancelled and its connections ended, when the
// connection reports its end or stop() is called. Owned by the tab's TermModel.
class PortForwardEngine : public QObject {
    Q_OBJECT
public:
    explicit PortForwardEngine(std::shared_ptr<SshConnection> connection, QObject *parent = nullptr);
    ~PortForwardEngine() override;

    // Starts one forward: completes once it listens here or the server has accepted the
    // request, or with why not (the reason also goes to the console, and a fault of the
    // forward to the error log). A started forward serves until the engine stops; a
    // channel or a local connection that cannot be made ends that connection only.
    QCoro::Task<Result<void>> start(ForwardModel forward);
    // Tells the user, in a toast naming its ports, that a forward nobody waits for did
    // not start and why; nothing when the connection's end cut the start short.
    static void tellStartFailure(const ForwardModel &forward, const Error &error);
    void stop();
    bool isStopped() const { return m_stopped; }
    const std::shared_ptr<SshConnection> &connection() const { return m_connection; }
    // How many forwards are serving now.
    int runningCount() const;

    // A decimal port from 1 to 65535; anything else (letters, 0, 70000) is none.
    static std::optional<quint16> parsePort(const QString &text);

    class Running;

private:
    QCoro::Task<Result<void>> startLocal(ForwardModel forward);
    QCoro::Task<Result<void>> startRemote(ForwardModel forward);
    Result<void> refuse(const ForwardModel &forward, const QString &reason, bool toErrorLog);

    std::shared_ptr<SshConnection> m_connection;
    std::vector<std::shared_ptr<Running>> m_running;
    bool m_stopped = false;
};

} // namespace tavrix
