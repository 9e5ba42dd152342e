#pragma once

#include "platform/common/Result.h"
#include "platform/ssh/io/SshChannelDriver.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tavrix::sshdetail {

// The channels of one session and the server's limit on open session channels. A channel
// asked for before the log-in, or a session channel beyond the limit, waits in the queue
// until it may open. Owned by the session worker, which steps it on every pump on the
// connection's I/O thread.
class SshChannels {
public:
    // The retry timer is a child of owner, so that it lives on the owner's thread; wake
    // runs the owner's pump.
    SshChannels(QObject *owner, std::function<void()> wake);

    void add(std::unique_ptr<ChannelDriver> driver);
    ChannelDriver *find(quint64 id) const;
    bool empty() const { return m_channels.empty(); }

    // Steps every channel, then drops the finished ones.
    void step(bool &progress);
    // Opens the queued channels as far as the session limit allows.
    void startQueued(bool &progress);
    void closeAll();
    // Ends every channel with error and forgets them.
    void failAll(const Error &error);
    void clear() { m_channels.clear(); }

private:
    void retrySessions();

    static constexpr int DefaultSessionLimit = 10; // OpenSSH's default MaxSessions
    static constexpr std::chrono::milliseconds SessionRetry{300};

    std::vector<std::unique_ptr<ChannelDriver>> m_channels;
    int m_sessionLimit = DefaultSessionLimit; // until the server shows less
    QTimer *m_sessionRetry = nullptr;
    std::function<void()> m_wake;
};

} // namespace tavrix::sshdetail
