#pragma once

#include "platform/terminal/TerminalModel.h"

#include <QString>

namespace tavrix::test {

// Whether one of the terminal's lines reads the given text, leading and trailing blanks
// aside: how the road tests see a shell's answer on screen.
inline bool terminalShows(const TerminalModel &terminal, const QString &line)
{
    for (int i = 0; i < terminal.lineCount(); ++i) {
        if (terminal.lineText(i).text.trimmed() == line)
            return true;
    }
    return false;
}

} // namespace tavrix::test
