#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace tavrix {

// Loopback addresses that count as another machine. Empty in the program; a test names
// one (127.0.0.2) to see a rule about other machines hold without a packet leaving this one.
inline QStringList &otherMachineStandIns()
{
    static QStringList hosts;
    return hosts;
}

// Whether a URL's host is this machine ("localhost" or a loopback address): the one place
// where plain http is taken, as nothing crosses a network there.
inline bool isThisMachine(const QString &host)
{
    if (otherMachineStandIns().contains(host, Qt::CaseInsensitive))
        return false;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace tavrix
