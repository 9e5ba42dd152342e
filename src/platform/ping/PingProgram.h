#pragma once

#include "platform/common/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// One ICMP echo through the system's ping program. The address travels as the last
// element of an argument list, after "--", so neither a shell nor ping's own option
// parser ever reads it as anything but the address.
namespace tavrix::ping {

// The value of a ping that got no reply (timeout, unreachable, unknown host).
inline constexpr int NoReply = -1;

// IPv4, numeric output, one request, a 2 s reply timeout, TTL 255, then the address.
QStringList pingArguments(const QString &address);

// The round-trip time of the first reply line ("time=1.99 ms" -> 1, "time=0.096 ms" -> 1,
// "time<1 ms" -> 1), in whole milliseconds rounded toward zero but never below 1 so an
// answering host is never mistaken for a silent one; none when the output holds no reply.
std::optional<int> parseReplyMs(const QByteArray &output);

// Runs `program` (normally "ping", found on PATH) once for the address and gives the reply
// time in whole milliseconds, or NoReply. An error means the program could not run or did
// not end in time; the message names the address, never anything secret.
QCoro::Task<Result<int>> pingOnce(QString address, QString program = QStringLiteral("ping"));

} // namespace tavrix::ping
