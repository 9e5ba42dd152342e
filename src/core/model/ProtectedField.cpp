#include "ProtectedField.h"

#include "core/storage/RecordAdapter.h"
#include "core/storage/StoredObject.h"
#include "platform/secrets/MasterKey.h"
#include "platform/secrets/SecretProtection.h"

namespace tavrix {

StoreValue protectedText(const StoredObject &record, int field, const QString &plain)
{
    if (const StoredObject::KeptText *kept = record.keptText(field); kept && kept->readAs == plain)
        return StoreValue::text(kept->stored);
    Result<QString> sealed = secrets::protectSecret(plain);
    if (!sealed)
        throw StoreEncodeError("a secret field cannot be sealed: " + sealed.error().message.toStdString());
    return StoreValue::text(std::move(sealed).value());
}

StoreValue protectedText(const StoredObject &record, int field, const std::optional<QString> &plain)
{
    if (plain)
        return protectedText(record, field, *plain);
    // A field cleared to none is no new value either while a kept text stands for it.
    if (const StoredObject::KeptText *kept = record.keptText(field); kept && kept->readAs.isEmpty())
        return StoreValue::text(kept->stored);
    return StoreValue::null();
}

QString openProtected(StoredObject &record, int field, const QString &stored)
{
    Result<QString> opened = secrets::unprotectSecret(stored);
    const bool keyReady = secrets::MasterKey::instance().isReady();
    if (opened) {
        // Without a key a clear value cannot be sealed at its next write; it goes back
        // as it came.
        if (!keyReady && !stored.isEmpty())
            record.keepText(field, {stored, opened.value()});
        return std::move(opened).value();
    }
    record.keepText(field, {stored, QString()});
    static bool warned = false;
    if (!warned) {
        warned = true;
        if (keyReady)
            qCWarning(lcSecrets)
                << "A protected value does not open with the current master key; it is kept as stored.";
        else
            qCWarning(lcSecrets) << "Protected values cannot be opened without the master key; they are kept "
                                    "as stored.";
    }
    return QString();
}

std::optional<QString> openProtected(StoredObject &record, int field, const std::optional<QString> &stored)
{
    if (!stored)
        return std::nullopt;
    return openProtected(record, field, *stored);
}

bool secretUnavailable(const StoredObject &record, int field)
{
    const StoredObject::KeptText *kept = record.keptText(field);
    return kept && kept->readAs.isEmpty() && !kept->stored.isEmpty();
}

} // namespace tavrix
