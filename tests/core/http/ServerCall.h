#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QMetaType>

#include <functional>
#include <optional>

// One account-server call, as a data-driven test hands it through QFETCH: the reply's
// JSON, or nothing when the call failed.
using ServerCall = std::function<QCoro::Task<std::optional<QJsonValue>>()>;
Q_DECLARE_METATYPE(ServerCall)
