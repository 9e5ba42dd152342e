/*
 * Queues a copy of each event, so add() returns before listeners run.
 */
#include "TermOutputBroadcast.h"

namespace tavrix {

void TermOutputBroadcast::add(const QStringList &event)
{
    QMetaObject::invokeMethod(
        this, [this, event] { Q_EMIT written(event); }, Qt::QueuedConnection);
}

} // namespace tavrix
