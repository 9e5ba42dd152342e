#pragma once

#include <QObject>
#include <QStringList>

namespace tavrix {

// The announcement of terminal output that the terminal views listen to: one event per
// output chunk of any tab, (tab key, decoded text) from hosts with a legacy encoding and
// an empty list from UTF-8 hosts. Events are delivered after the event that caused
// them, never inside it, so a listener cannot run in the middle of the output routing.
// Owned by the terminal controller and never closed.
class TermOutputBroadcast : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Queues one event for every listener.
    void add(const QStringList &event);

Q_SIGNALS:
    void written(const QStringList &event);
};

} // namespace tavrix
