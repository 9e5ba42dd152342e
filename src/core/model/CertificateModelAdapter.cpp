#include "CertificateModelAdapter.h"

#include "ProtectedField.h"

namespace tavrix {

StoreFields CertificateModelAdapter::fields(const CertificateModel &c) const
{
    return {
        {0, StoreValue::text(c.id)},
        {1, StoreValue::text(c.name)},
        {2, StoreValue::integer(c.length)},
        {3, protectedText(c, 3, c.privateKey)},
        {4, protectedText(c, 4, c.passPhrase())},
        {5, StoreValue::integer(c.version)},
    };
}

std::shared_ptr<CertificateModel> CertificateModelAdapter::build(const RecordFields &f) const
{
    auto c = std::make_shared<CertificateModel>();
    c->id = f.text(0);
    c->name = f.text(1);
    c->length = f.integer(2);
    c->privateKey = openProtected(*c, 3, f.text(3));
    c->privateKeyPassword = openProtected(*c, 4, f.optionalText(4));
    c->version = f.integer(5);
    return c;
}

} // namespace tavrix
