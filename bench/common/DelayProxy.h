#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrix::bench {

// A TCP relay on 127.0.0.1 that stands in for a long link: every byte is held for a fixed
// time in each direction before it goes on, so a client talking to the listening port
// sees the round trip of the two delays. It reads as fast as the sender writes (with a
// large bound per direction), so the delay and the peers' own flow control are what
// limit a transfer, never the relay. It runs on threads of its own and never touches the
// caller's event loop, so it adds no work to the program being measured.
class DelayProxy {
public:
    // Relays to 127.0.0.1:targetPort; toTarget is the delay on the way to the target,
    // fromTarget on the way back.
    DelayProxy(quint16 targetPort, std::chrono::microseconds toTarget,
               std::chrono::microseconds fromTarget);
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool start();
    void stop();
    quint16 port() const { return m_port; }

    // The most bytes the target had sent that had not yet reached the client, over every
    // connection so far: a lower bound of what the target kept in flight.
    qint64 peakFromTarget() const { return m_peakFromTarget.load(); }
    qint64 bytesFromTarget() const { return m_bytesFromTarget.load(); }

    // The name of the relay's threads.
    static constexpr const char *ThreadName = "delay-relay";
    // Bytes one direction may hold before the relay stops reading from its sender.
    static constexpr qint64 DirectionBound = qint64(256) << 20;

private:
    struct Pipe;
    struct Link;
    void acceptLoop();
    void readLoop(Pipe &pipe);
    void writeLoop(Pipe &pipe);

    const quint16 m_targetPort;
    const std::chrono::microseconds m_toTarget;
    const std::chrono::microseconds m_fromTarget;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_linksLock;
    std::vector<std::unique_ptr<Link>> m_links;
    std::atomic<qint64> m_peakFromTarget{0};
    std::atomic<qint64> m_bytesFromTarget{0};
};

} // namespace tavrix::bench
