#pragma once

#include <QByteArray>
#include <QMutex>

#include <algorithm>

namespace tavrix::sshdetail {

// Bytes of one channel on their way from the I/O thread to the UI thread. The I/O thread
// appends as it reads; the UI thread takes what has gathered, at most a given size at a
// time, so a flood arrives in pieces the receiver can handle within a turn of its event
// loop instead of one queued call per read. Only the first append after the inbox was
// emptied asks the UI thread to come; while bytes are left after a take, the taker comes
// back by itself. When the inbox cannot take what the I/O thread has for it, the I/O
// thread stops reading the channel, the SSH window closes and the server waits; the take
// after which there is room for it wakes the reader again.
class SshInbox {
public:
    explicit SshInbox(qsizetype highWater = 4 << 20)
        : m_highWater(highWater)
    {
    }

    // I/O thread. How many bytes may still be added, or 0 while that is less than the
    // reader has waiting (up to the high-water mark); 0 also records that the reader
    // stopped, so the take() after which there is room for what it waits with wakes it.
    qsizetype room(qsizetype waiting = 0)
    {
        QMutexLocker lock(&m_mutex);
        const qsizetype left = m_highWater - (m_data.size() - m_taken);
        const qsizetype wanted = std::clamp<qsizetype>(waiting, 1, m_highWater);
        if (left < wanted) {
            m_readerStalled = true;
            m_readerWants = wanted;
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
        bool ended = false;      // the stream ended after these bytes
        bool wakeReader = false; // the I/O thread stopped reading and waits for room
    };

    // UI thread. Everything gathered, or its first maxBytes; ended is only set once the
    // last byte has been taken.
    Batch take(qsizetype maxBytes = -1)
    {
        QMutexLocker lock(&m_mutex);
        Batch batch;
        const qsizetype left = m_data.size() - m_taken;
        if (maxBytes < 0 || maxBytes >= left) {
            batch.data = m_taken == 0 ? std::exchange(m_data, QByteArray()) : m_data.mid(m_taken);
            m_data.clear();
            m_taken = 0;
            m_notified = false;
        } else {
            batch.data = m_data.mid(m_taken, maxBytes);
            m_taken += maxBytes;
            // Moving the rest to the front on every piece would copy megabytes per piece.
            if (m_taken >= CompactAfter) {
                m_data.remove(0, m_taken);
                m_taken = 0;
            }
        }
        batch.ended = m_ended && m_data.size() == m_taken;
        if (m_readerStalled && m_highWater - (m_data.size() - m_taken) >= m_readerWants) {
            m_readerStalled = false;
            batch.wakeReader = true;
        }
        return batch;
    }

    // UI thread. Bytes waiting to be taken.
    qsizetype pending()
    {
        QMutexLocker lock(&m_mutex);
        return m_data.size() - m_taken;
    }

private:
    static constexpr qsizetype CompactAfter = 1 << 20;

    QMutex m_mutex;
    QByteArray m_data;
    qsizetype m_taken = 0; // bytes at the front of m_data already taken
    qsizetype m_highWater;
    bool m_notified = false;
    bool m_ended = false;
    bool m_readerStalled = false;
    qsizetype m_readerWants = 1; // room the stalled reader needs
};

} // namespace tavrix::sshdetail
