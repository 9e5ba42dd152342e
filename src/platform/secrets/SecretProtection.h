#pragma once

#include "platform/common/Result.h"

#include <QString>

namespace tavrix::secrets {

// Seals one secret text for storage under the master key (see SecretText.h for the
// form). The empty text stays empty: there is nothing to hide in it. Fails (Usage) while
// the master key is not ready; a secret is never stored in the clear instead.
Result<QString> protectSecret(const QString &plain);

// Opens one stored secret. A value without the sealed form's prefix is an older clear
// value and is given back as it is. A sealed value that does not open under the master key
// gives Error::Kind::Decode; while the master key is not ready, Error::Kind::Usage.
// Error texts never carry the value.
Result<QString> unprotectSecret(const QString &stored);

} // namespace tavrix::secrets
