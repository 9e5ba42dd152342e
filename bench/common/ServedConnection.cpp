/*
 * Finds the connection's process by comparing the listener's children now with those noted at
 * construction, then sums its process tree.
 */
#include "common/ServedConnection.h"

#include "common/ProcessCpu.h"
#include "peers/SshdPeer.h"

namespace tavrix::bench {

ServedConnection::ServedConnection(const test::SshdPeer &peer)
    : m_peer(peer)
    , m_before(childProcesses(peer.listenerProcessId()))
{
}

double ServedConnection::cpuSeconds()
{
    // Looked up until found, then kept for later readings.
    if (m_root == 0) {
        for (const qint64 pid : childProcesses(m_peer.listenerProcessId())) {
            if (!m_before.contains(pid)) {
                m_root = pid;
                break;
            }
        }
    }
    return m_root ? processTreeCpuSeconds(m_root) : 0;
}

} // namespace tavrix::bench
