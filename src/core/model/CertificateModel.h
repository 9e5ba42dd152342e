#pragma once

#include "OrderedJson.h"
#include "core/storage/StoredObject.h"
#include "platform/common/Result.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace tavrix {

// A private key for log-in by key: its PEM text and pass phrase are secrets, sealed at
// rest. Stored in the box "certificates" under its id by CertificateModelAdapter (type
// id 2). An empty pass phrase counts as none: it is stored as null and written as JSON
// null.
class CertificateModel : public StoredObject {
public:
    QString id;
    QString name;
    // Length of the key text as entered, in UTF-16 code units.
    qint64 length = 0;
    QString privateKey;
    std::optional<QString> privateKeyPassword;
    qint64 version = 1;

    // The pass phrase, none when empty.
    std::optional<QString> passPhrase() const;

    OrderedJson toJson() const;
    static Result<std::shared_ptr<CertificateModel>> fromJson(const QJsonObject &json);
};

} // namespace tavrix
