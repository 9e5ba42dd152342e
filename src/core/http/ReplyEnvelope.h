#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tavrix {

// The account server's reply body: {"success", "data", "message", "code"}. Members that
// are missing or of another kind read as their empty form.
struct ReplyEnvelope {
    bool success = false; // true only for the JSON boolean true
    QJsonValue data;      // undefined when absent
    QString message;
    std::optional<QString> code; // only when "code" is a JSON string

    static ReplyEnvelope read(const QJsonValue &body);

    // Whether a request's outcome is a reply whose "success" is true.
    static bool succeeded(const std::optional<QJsonValue> &reply)
    {
        return reply && read(*reply).success;
    }
};

} // namespace tavrix
