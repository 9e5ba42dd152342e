#include "CertificateServiceLogic.h"

#include "core/logic/DeferredLoads.h"
#include "core/logic/SyncRequests.h"
#include "core/reactive/ServiceContainer.h"

namespace tavrix {

CertificateServiceLogic::CertificateServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<CertificateState>()))
{
}

void CertificateServiceLogic::onInit()
{
    loadBoxWhenAllowed<CertificateServiceLogic>("Loading the private keys");
}

QCoro::Task<Result<void>> CertificateServiceLogic::initBox()
{
    const auto box = co_await m_box.open();
    if (!box)
        co_return box.error();
    state->fetchCertificates(m_box.values());
    co_return {};
}

QCoro::Task<Result<void>> CertificateServiceLogic::write(std::shared_ptr<CertificateModel> certificate,
                                                         std::optional<qint64> version)
{
    const QString key = certificate ? certificate->id : QString();
    const Result<void> written = co_await m_box.put(key, std::move(certificate), version);
    if (!written)
        co_return written;
    state->fetchCertificates(m_box.values());
    requestAutoSync();
    co_return {};
}

QCoro::Task<Result<void>> CertificateServiceLogic::addCertificate(std::shared_ptr<CertificateModel> certificate)
{
    co_return co_await write(std::move(certificate), std::nullopt);
}

QCoro::Task<Result<void>> CertificateServiceLogic::updateCertificate(std::shared_ptr<CertificateModel> certificate)
{
    const std::optional<qint64> version = certificate ? std::optional<qint64>(certificate->version + 1) : std::nullopt;
    co_return co_await write(std::move(certificate), version);
}

QCoro::Task<Result<void>> CertificateServiceLogic::deleteCertificate(QString id)
{
    const Result<void> removed = co_await m_box.remove(std::move(id));
    if (!removed)
        co_return removed;
    state->fetchCertificates(m_box.values());
    co_return {};
}

std::shared_ptr<CertificateModel> CertificateServiceLogic::getCertificateById(const QString &id) const
{
    return findById(state->certificates.value(), id, &CertificateModel::id);
}

} // namespace tavrix
