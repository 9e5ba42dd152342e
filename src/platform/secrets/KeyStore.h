#pragma once

#include "platform/common/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace tavrix::secrets {

// A place that keeps the master key between runs: the system keychain, or the owner-only
// key file where no keychain answers. Kept abstract so tests can stand in a keychain that
// is unavailable or holds another key.
class KeyStore {
public:
    virtual ~KeyStore() = default;

    // The stored key, or nothing when none is stored yet. An error means the place cannot
    // be used at all (no keychain answers, the file cannot be read).
    virtual QCoro::Task<Result<std::optional<QByteArray>>> load() = 0;
    virtual QCoro::Task<Result<void>> save(QByteArray key) = 0;

    // Names the place in console texts; never the key.
    virtual QString describe() const = 0;

    // True when the last load() failed because the place may not be trusted with a key
    // (a key file others may read), not because it could not be reached.
    virtual bool lastLoadRefused() const { return false; }
};

} // namespace tavrix::secrets
