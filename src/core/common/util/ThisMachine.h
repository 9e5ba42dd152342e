#pragma once

#include <QHostAddress>
#include <QString>

namespace tavrix {

// Whether a URL's host is this machine ("localhost" or a loopback address): the one place
// where plain http is taken, as nothing crosses a network there.
inline bool isThisMachine(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace tavrix
