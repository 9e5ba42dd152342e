#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tavrix::codec {

// Keeps a stream of UTF-8 as UTF-8, with what is no character replaced by U+FFFD exactly
// as the UTF-8 terminal codec decodes it: each maximal part of an ill-formed sequence
// (a stray continuation byte, an overlong form, a surrogate, a code point above U+10FFFF,
// a sequence cut short) becomes one U+FFFD. A sequence cut at the end of a chunk is held
// and joined with the next chunk. Output of well-formed text is the text itself, without
// a detour through UTF-16.
class Utf8Cleaner {
public:
    // The cleaned bytes of the next chunk; a chunk that is all whole characters comes
    // back as the same (shared) array.
    QByteArray feed(const QByteArray &chunk);
    // Bytes of a cut sequence waiting for the next chunk.
    qsizetype heldBytes() const { return m_heldLength; }

private:
    // How many bytes of data, from its start, form the longest prefix of one well-formed
    // sequence; complete tells whether that prefix is the whole character.
    static int wellFormedPrefix(const unsigned char *data, qsizetype size, bool &complete);
    void cleanInto(const char *data, qsizetype size, QByteArray &out);

    char m_held[4] = {};
    int m_heldLength = 0;
};

} // namespace tavrix::codec
