#pragma once

#include <QString>

#include <optional>

namespace tavrix {

class TerminalModel;

// How the view follows the shell's current directory: on Enter it reads the command
// line, takes the first "cd" in it and works out where that leads, without asking the
// shell. The caller then checks the result on the server before believing it.
class CdRule {
public:
    // The argument of the first "cd" anywhere in the line (empty after a bare "cd");
    // nullopt when the line holds none.
    static std::optional<QString> argument(const QString &line);
    // The directory the argument leads to from base. "~" stands for home, the login's
    // own home folder; while home is unknown such an argument leads nowhere (nullopt).
    static std::optional<QString> target(const QString &argument, const QString &base, const QString &home);
    // The last line of the active buffer that holds visible text, trimmed: normally the
    // prompt with the command being entered.
    static QString lastCommandLine(const TerminalModel &model);
};

} // namespace tavrix
