#include "KeychainKeyStore.h"

#include <QCoroSignal>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace tavrix::secrets {

namespace {

// Starts the job only once the caller is suspended on its finished signal, so an answer
// that comes at once is not missed.
QCoro::Task<void> run(QKeychain::Job &job)
{
    QTimer::singleShot(0, &job, [&job] { job.start(); });
    co_await qCoro(&job, &QKeychain::Job::finished);
}

Error keychainError(const QString &what, const QKeychain::Job &job)
{
    return makeError(Error::Kind::Remote, what + QStringLiteral(": ") + job.errorString());
}

} // namespace

KeychainKeyStore::KeychainKeyStore(QString service, QString entry)
    : m_service(std::move(service))
    , m_entry(std::move(entry))
{
}

QCoro::Task<Result<std::optional<QByteArray>>> KeychainKeyStore::load()
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(m_entry);
    co_await run(job);
    switch (job.error()) {
    case QKeychain::NoError:
        co_return std::optional<QByteArray>(job.binaryData());
    case QKeychain::EntryNotFound:
        co_return std::optional<QByteArray>();
    default:
        co_return keychainError(QStringLiteral("The keychain could not be read"), job);
    }
}

QCoro::Task<Result<void>> KeychainKeyStore::save(QByteArray key)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(m_entry);
    job.setBinaryData(key);
    co_await run(job);
    if (job.error() != QKeychain::NoError)
        co_return keychainError(QStringLiteral("The keychain could not be written"), job);
    co_return Result<void>();
}

QString KeychainKeyStore::describe() const
{
    return QStringLiteral("the system keychain (%1/%2)").arg(m_service, m_entry);
}

} // namespace tavrix::secrets
