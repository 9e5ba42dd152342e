#pragma once

#include "core/logic/LogicBox.h"
#include "core/model/CertificateModel.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class CertificateState {
public:
    // Every stored private key in key order.
    ObservableList<std::shared_ptr<CertificateModel>> certificates;

    void fetchCertificates(const QList<std::shared_ptr<CertificateModel>> &stored) { certificates.set(stored); }
};

// Reads and writes the private keys (box "certificates", key id).
class CertificateServiceLogic {
public:
    CertificateServiceLogic();

    void onInit();
    QCoro::Task<Result<void>> initBox();

    // Both ask for an automatic upload. updateCertificate raises the passed record's own
    // version by one: callers pass the record with the version it has in the store.
    QCoro::Task<Result<void>> addCertificate(std::shared_ptr<CertificateModel> certificate);
    QCoro::Task<Result<void>> updateCertificate(std::shared_ptr<CertificateModel> certificate);
    // Hosts that use the key are left as they are.
    QCoro::Task<Result<void>> deleteCertificate(QString id);

    std::shared_ptr<CertificateModel> getCertificateById(const QString &id) const;

    const std::shared_ptr<CertificateState> state;

private:
    QCoro::Task<Result<void>> write(std::shared_ptr<CertificateModel> certificate, std::optional<qint64> version);

    LogicBox<CertificateModel> m_box{QStringLiteral("certificates")};
};

} // namespace tavrix
