#include "common/BusyWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace tavrix::bench {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the loop now and then, so that the time limit is looked at without traffic.
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace tavrix::bench
