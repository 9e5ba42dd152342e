#include "platform/terminal/Utf8StreamGuard.h"
#include "platform/terminal/TerminalBytes.h"

#include <cstring>

namespace tavrix {

using terminal_bytes::isContinuation;

namespace {

constexpr QByteArrayView Replacement("\xef\xbf\xbd");

// The length libvterm's decoder gives a sequence by its first byte; 0 for a byte that
// starts none (ASCII, a continuation, FE and FF), which it takes on its own.
int sequenceLength(quint8 c)
{
    if (c < 0xc0)
        return 0;
    if (c < 0xe0)
        return 2;
    if (c < 0xf0)
        return 3;
    if (c < 0xf8)
        return 4;
    if (c < 0xfc)
        return 5;
    return c < 0xfe ? 6 : 0;
}

bool isC1(const char *sequence, int length)
{
    return length == 2 && quint8(sequence[0]) == 0xc2 && quint8(sequence[1]) <= 0x9f;
}

} // namespace

void Utf8StreamGuard::feed(QByteArrayView in, const Sink &sink)
{
    const char *data = in.data();
    const qsizetype size = in.size();
    qsizetype i = 0;
    if (m_openLength) {
        // The sequence the last write ended in goes on here, or was cut short.
        while (i < size && m_openLength < m_needed && isContinuation(quint8(data[i])))
            m_open[m_openLength++] = data[i++];
        if (m_openLength < m_needed && i == size)
            return;
        if (m_openLength < m_needed)
            sink(Replacement);
        else if (!isC1(m_open, m_openLength))
            sink(QByteArrayView(m_open, m_openLength));
        m_openLength = 0;
    }
    qsizetype from = i;
    auto flush = [&](qsizetype to) {
        if (to > from)
            sink(QByteArrayView(data + from, to - from));
    };
    while (i < size) {
        // ASCII, most of any output, is passed over eight bytes at a time.
        while (size - i >= 8) {
            quint64 word;
            std::memcpy(&word, data + i, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i == size)
            break;
        const quint8 c = quint8(data[i]);
        const int length = c < 0x80 ? 0 : sequenceLength(c);
        if (length == 0) {
            ++i;
            continue;
        }
        int k = 1;
        while (k < length && i + k < size && isContinuation(quint8(data[i + k])))
            ++k;
        if (k == length) {
            if (isC1(data + i, length)) {
                flush(i);
                from = i + length;
            }
            i += length;
            continue;
        }
        flush(i);
        if (i + k == size) {
            // Whole so far, but the rest comes with the next write.
            std::memcpy(m_open, data + i, size_t(k));
            m_openLength = k;
            m_needed = length;
            return;
        }
        sink(Replacement);
        i += k;
        from = i;
    }
    flush(size);
}

} // namespace tavrix
