#pragma once

#include <QList>

namespace tavrix::test {
class SshdPeer;
}

namespace tavrix::bench {

// The sshd processes serving one connection: the listener's child made for it and all
// below. Counted on their own, as what an earlier connection's processes did, or lost
// on their way out, is no part of this one; read while the connection is open.
class ServedConnection {
public:
    // Notes the connections there are now, before the one to count is made.
    explicit ServedConnection(const test::SshdPeer &peer);
    // What they have used so far, in CPU seconds; 0 until the connection is there.
    double cpuSeconds();

private:
    const test::SshdPeer &m_peer;
    QList<qint64> m_before;
    qint64 m_root = 0;
};

} // namespace tavrix::bench
