#pragma once

#include "peers/SshdPeer.h"
#include "platform/ssh/SshConnection.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace tavrix::test {

namespace detail {
template<typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await task);
}
} // namespace detail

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
