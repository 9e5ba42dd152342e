#pragma once

#include <QByteArrayView>

#include <functional>
#include <utility>

namespace tavrix::zmodem {

// Counts the bytes of one transferred file as its chunks pass: each chunk adds its
// length to the running count, the callback hears the new count, and the chunk goes on
// unchanged. One is made per file.
class WithProgress {
public:
    explicit WithProgress(std::function<void(qint64)> onProgress)
        : m_onProgress(std::move(onProgress))
    {
    }

    QByteArrayView pass(QByteArrayView chunk)
    {
        m_count += chunk.size();
        if (m_onProgress)
            m_onProgress(m_count);
        return chunk;
    }

    qint64 count() const { return m_count; }

private:
    std::function<void(qint64)> m_onProgress;
    qint64 m_count = 0;
};

} // namespace tavrix::zmodem
