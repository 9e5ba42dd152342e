#include "ProtectedField.h"

#include "core/storage/RecordAdapter.h"
#include "platform/secrets/MasterKey.h"
#include "platform/secrets/SecretProtection.h"

namespace tavrix {

StoreValue protectedText(const QString &plain)
{
    Result<QString> sealed = secrets::protectSecret(plain);
    if (!sealed)
        throw StoreEncodeError("a secret field cannot be sealed: " + sealed.error().message.toStdString());
    return StoreValue::text(std::move(sealed).value());
}

StoreValue protectedText(const std::optional<QString> &plain)
{
    return plain ? protectedText(*plain) : StoreValue::null();
}

QString openProtected(const QString &stored)
{
    Result<QString> opened = secrets::unprotectSecret(stored);
    if (opened)
        return std::move(opened).value();
    if (opened.error().kind == Error::Kind::Usage)
        throw StoreDecodeError("a secret field cannot be opened: " + opened.error().message.toStdString());
    static bool warned = false;
    if (!warned) {
        warned = true;
        qCWarning(lcSecrets) << "A protected value does not open with the current master key; it reads as empty.";
    }
    return QString();
}

std::optional<QString> openProtected(const std::optional<QString> &stored)
{
    if (!stored)
        return std::nullopt;
    return openProtected(*stored);
}

} // namespace tavrix
