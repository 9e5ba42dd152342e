#include "SecretProtection.h"

#include "MasterKey.h"
#include "platform/crypto/SecretText.h"

namespace tavrix::secrets {

namespace {

Error notReady()
{
    return makeError(Error::Kind::Usage, QStringLiteral("The master key is not ready."));
}

} // namespace

Result<QString> protectSecret(const QString &plain)
{
    if (plain.isEmpty())
        return QString();
    const MasterKey &master = MasterKey::instance();
    if (!master.isReady())
        return notReady();
    return crypto::encryptSecret(plain, master.key());
}

Result<QString> unprotectSecret(const QString &stored)
{
    if (!crypto::isEncryptedSecret(stored))
        return stored;
    const MasterKey &master = MasterKey::instance();
    if (!master.isReady())
        return notReady();
    return crypto::decryptSecret(stored, master.key());
}

} // namespace tavrix::secrets
