#pragma once

#include <QtGlobal>

namespace tavrix::terminal_bytes {

// The bytes the input guards in front of libvterm look for.
constexpr char Esc = '\x1b';

// A UTF-8 continuation byte (10xxxxxx).
constexpr bool isContinuation(quint8 c)
{
    return (c & 0xc0) == 0x80;
}

} // namespace tavrix::terminal_bytes
