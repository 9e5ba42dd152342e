#pragma once

#include <QByteArray>
#include <QMutex>

namespace tavrix::sshdetail {

// Bytes of one channel on their way from the I/O thread to the UI thread. The I/O thread
// appends as it reads; the UI thread takes everything gathered so far in one piece, so a
// flood arrives in a few large chunks instead of one queued call per read. Only the
// first append after a take asks the UI thread to come. Above the high-water mark the
// I/O thread stops reading the channel, the SSH window closes and the server waits; the
// take that makes room wakes the I/O thread again.
class SshInbox {
public:
    explicit SshInbox(qsizetype highWater = 4 << 20) : m_highWater(highWater) {}

    // I/O thread. How many bytes may still be added; 0 also records that the reader
    // stopped, so the next take() asks for a wake-up.
    qsizetype room()
    {
        QMutexLocker lock(&m_mutex);
        const qsizetype left = m_highWater - m_data.size();
        if (left <= 0) {
            m_readerStalled = true;
            return 0;
        }
        return left;
    }

    // I/O thread. True when the UI thread must be told that there is something to take.
    bool append(const char *data, qsizetype size)
    {
        QMutexLocker lock(&m_mutex);
        m_data.append(data, size);
        return std::exchange(m_notified, true) == false;
    }

    // I/O thread. No bytes follow; true when the UI thread must be told.
    bool finish()
    {
        QMutexLocker lock(&m_mutex);
        m_ended = true;
        return std::exchange(m_notified, true) == false;
    }

    struct Batch {
        QByteArray data;
        bool ended = false;       // the stream ended after these bytes
        bool wakeReader = false;  // the I/O thread stopped reading and waits for room
    };

    // UI thread.
    Batch take()
    {
        QMutexLocker lock(&m_mutex);
        Batch batch;
        batch.data = std::exchange(m_data, QByteArray());
        batch.ended = m_ended;
        batch.wakeReader = std::exchange(m_readerStalled, false);
        m_notified = false;
        return batch;
    }

private:
    QMutex m_mutex;
    QByteArray m_data;
    qsizetype m_highWater;
    bool m_notified = false;
    bool m_ended = false;
    bool m_readerStalled = false;
};

} // namespace tavrix::sshdetail
