#pragma once

#include "peers/SshdPeer.h"
#include "platform/ssh/SshConnection.h"
#include "support/StoreResult.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace tavrix::test {

// Runs the event loop until the task is done; nothing when it did not finish in time.
template<typename T>
std::optional<T> await(QCoro::Task<T> &&task, int timeoutMs = 60000)
{
    auto out = std::make_shared<std::optional<T>>();
    detail::storeResult(std::move(task), out);
    if (!QTest::qWaitFor([&] { return out->has_value(); }, timeoutMs))
        return std::nullopt;
    return std::move(**out);
}

// A log-in to the peer's account by password, trusting any host key.
inline SshConnectOptions passwordOptions(const SshdPeer &peer, const QString &knownHosts = {})
{
    SshConnectOptions options;
    options.host = peer.host();
    options.port = peer.port();
    options.user = SshdPeer::user();
    options.password = []() -> QCoro::Task<std::optional<QString>> { co_return SshdPeer::password(); };
    options.verifyHostKey = [](SshHostKeyInfo) -> QCoro::Task<bool> { co_return true; };
    options.knownHostsPath = knownHosts;
    return options;
}

// Opens a connection with the options; fails the calling test on error.
inline std::unique_ptr<SshConnection> connectTo(SshConnectOptions options)
{
    auto connection = std::make_unique<SshConnection>();
    auto opened = await(connection->open(std::move(options)));
    if (!opened || !opened->ok()) {
        qWarning() << "log-in failed:" << (opened ? opened->error().message : QStringLiteral("timed out"));
        return nullptr;
    }
    return connection;
}

// A 50 ms timer on the calling (UI) thread that records the longest time between two of
// its ticks: a blocking call on this thread shows as a long gap.
class TickWatch {
public:
    TickWatch()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(50);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_worstGap = std::max(m_worstGap, m_clock.elapsed() - m_last);
            m_last = m_clock.elapsed();
        });
        m_clock.start();
        m_ticker.start();
    }
    qint64 worstGap() const { return m_worstGap; }

private:
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worstGap = 0;
};

// A blocked UI thread shows a long gap on every try; a machine busy with other tests may
// show one now and then. So the scenario runs up to three times and the best try counts.
// scenario returns the worst gap of its run, or -1 when it failed (and said why).
// The bound only has to tell a thread that waited on the network (the length of a transfer
// or a server's time-out) from one the scheduler of a loaded two-core machine held back.
inline constexpr qint64 BlockedUiGapMs = 500;

template<typename F>
qint64 bestGapOf(F scenario, qint64 allowedMs = BlockedUiGapMs)
{
    qint64 best = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const qint64 gap = scenario();
        if (gap < 0)
            return -1;
        best = best < 0 ? gap : std::min(best, gap);
        if (best <= allowedMs)
            break;
        qWarning() << "timer gap" << gap << "ms; trying again";
    }
    return best;
}

inline QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace tavrix::test
