#include "ReplyEnvelope.h"

#include <QJsonObject>

namespace tavrix {

ReplyEnvelope ReplyEnvelope::read(const QJsonValue &body)
{
    ReplyEnvelope e;
    if (!body.isObject())
        return e;
    const QJsonObject o = body.toObject();
    const QJsonValue success = o.value(QLatin1String("success"));
    e.success = success.isBool() && success.toBool();
    e.data = o.value(QLatin1String("data"));
    e.message = o.value(QLatin1String("message")).toString();
    const QJsonValue code = o.value(QLatin1String("code"));
    if (code.isString())
        e.code = code.toString();
    return e;
}

} // namespace tavrix
