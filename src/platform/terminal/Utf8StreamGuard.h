#pragma once

#include <QByteArrayView>

#include <functional>

namespace tavrix {

// libvterm 0.1 keeps a half-decoded UTF-8 character open across control characters and
// escape sequences, so a lead byte and its continuation can meet with anything between
// them; and it draws U+0080 to U+009F as characters of width -1, which move the cursor
// left off the screen, where the next insertion or scroll writes outside its memory.
// This passes the parser only whole sequences: a sequence cut short by any other byte
// becomes U+FFFD (what libvterm shows for it anyway), C1 controls are dropped, and a
// sequence still open at the end of a write waits for the next write.
class Utf8StreamGuard {
public:
    using Sink = std::function<void(QByteArrayView bytes)>;

    // Calls sink with the bytes to hand on, in order: runs of the input itself, with
    // whatever had to change in between.
    void feed(QByteArrayView in, const Sink &sink);
    qsizetype heldBytes() const { return m_openLength; }
    void reset() { m_openLength = 0; }

private:
    char m_open[6] = {};
    int m_openLength = 0;
    int m_needed = 0;
};

} // namespace tavrix
