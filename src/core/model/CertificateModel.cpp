#include "CertificateModel.h"

#include "JsonFields.h"

namespace tavrix {

std::optional<QString> CertificateModel::passPhrase() const
{
    if (!privateKeyPassword || privateKeyPassword->isEmpty())
        return std::nullopt;
    return privateKeyPassword;
}

OrderedJson CertificateModel::toJson() const
{
    return OrderedJson::object({
        {"id", id},
        {"name", name},
        {"length", length},
        {"privateKey", privateKey},
        {"privateKeyPassword", passPhrase()},
        {"version", version},
    });
}

Result<std::shared_ptr<CertificateModel>> CertificateModel::fromJson(const QJsonObject &json)
{
    return readJson("CertificateModel", [&] {
        const JsonFields f(json);
        auto certificate = std::make_shared<CertificateModel>();
        certificate->id = f.text("id");
        certificate->name = f.text("name");
        certificate->length = f.integer("length");
        certificate->privateKey = f.text("privateKey");
        certificate->privateKeyPassword = f.optionalText("privateKeyPassword");
        certificate->version = f.integer("version");
        return certificate;
    });
}

} // namespace tavrix
