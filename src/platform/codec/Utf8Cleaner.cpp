#include "platform/codec/Utf8Cleaner.h"

namespace tavrix::codec {

namespace {

constexpr QByteArrayView Utf8Replacement("\xef\xbf\xbd");

} // namespace

int Utf8Cleaner::wellFormedPrefix(const unsigned char *data, qsizetype size, bool &complete)
{
    // The well-formed byte sequences of Unicode (table 3-7 of the standard): the allowed
    // range of the second byte depends on the first, later bytes are 80..BF.
    complete = false;
    const unsigned char lead = data[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        complete = true;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    int k = 1;
    for (; k < length && k < size; ++k) {
        const unsigned char c = data[k];
        const unsigned char from = k == 1 ? low : 0x80;
        const unsigned char to = k == 1 ? high : 0xBF;
        if (c < from || c > to)
            return k;
    }
    complete = k == length;
    return k;
}

void Utf8Cleaner::cleanInto(const char *data, qsizetype size, QByteArray &out)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    qsizetype runStart = 0;
    while (i < size) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        bool complete = false;
        const int prefix = wellFormedPrefix(bytes + i, size - i, complete);
        if (complete) {
            i += prefix;
            continue;
        }
        out.append(data + runStart, i - runStart);
        if (i + prefix == size && prefix > 0) {
            // Whole so far; the rest of the character comes with the next chunk.
            std::copy(data + i, data + size, m_held);
            m_heldLength = prefix;
            return;
        }
        out.append(Utf8Replacement);
        i += std::max(prefix, 1);
        runStart = i;
    }
    out.append(data + runStart, size - runStart);
}

QByteArray Utf8Cleaner::feed(const QByteArray &chunk)
{
    const char *data = chunk.constData();
    const qsizetype size = chunk.size();
    QByteArray out;
    qsizetype from = 0;
    if (m_heldLength > 0) {
        // The held start of a character, with as much of this chunk as it takes.
        char joined[4];
        std::copy(m_held, m_held + m_heldLength, joined);
        int length = m_heldLength;
        m_heldLength = 0;
        while (length < 4 && from < size) {
            joined[length++] = data[from++];
            bool complete = false;
            const int prefix = wellFormedPrefix(reinterpret_cast<const unsigned char *>(joined), length, complete);
            if (complete) {
                out.append(joined, length);
                break;
            }
            if (prefix < length) {
                // The new byte does not continue it: the held bytes are one broken
                // character, the byte is looked at again on its own.
                out.append(Utf8Replacement);
                --from;
                break;
            }
        }
        if (from == size && out.isEmpty()) {
            bool complete = false;
            wellFormedPrefix(reinterpret_cast<const unsigned char *>(joined), length, complete);
            if (!complete) {
                std::copy(joined, joined + length, m_held);
                m_heldLength = length;
                return out;
            }
        }
    } else {
        // The common case: nothing to change, nothing to copy.
        qsizetype i = 0;
        const auto *bytes = reinterpret_cast<const unsigned char *>(data);
        while (i < size) {
            if (bytes[i] < 0x80) {
                ++i;
                continue;
            }
            bool complete = false;
            const int prefix = wellFormedPrefix(bytes + i, size - i, complete);
            if (!complete)
                break;
            i += prefix;
        }
        if (i == size)
            return chunk;
    }
    out.reserve(out.size() + (size - from) + 16);
    cleanInto(data + from, size - from, out);
    return out;
}

} // namespace tavrix::codec
