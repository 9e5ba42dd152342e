#pragma once

#include "CertificateModel.h"
#include "core/storage/RecordAdapter.h"

namespace tavrix {

// Fields 0 to 5 of CertificateModel; field 3 (the key) and field 4 (the pass phrase)
// sealed at rest.
class CertificateModelAdapter final : public RecordAdapter<CertificateModel> {
public:
    static constexpr int TypeId = 2;
    CertificateModelAdapter()
        : RecordAdapter(TypeId)
    {
    }

protected:
    StoreFields fields(const CertificateModel &certificate) const override;
    std::shared_ptr<CertificateModel> build(const RecordFields &f) const override;
};

} // namespace tavrix
