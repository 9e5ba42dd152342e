#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tavrix::bench {

// A home of its own for the real program that a benchmark starts on an X display: the XDG
// folders inside it (made here), the xcb platform, no account server, and no session bus, so
// the keychain fails at once and the key file serves instead of a bus started for the
// display and a wait for a keychain that never answers.
void makeProgramHome(const QString &root);
QProcessEnvironment programHomeEnvironment(const QString &root);

// The program a benchmark starts: the path after --program, else build/src/tavrix beside
// the benchmark's own build folder (build/bench/NAME/bench_NAME).
QString programPath(const QStringList &args);
// The whole number after `name` on the command line (at least 1), else `fallback`.
int option(const QStringList &args, const QString &name, int fallback);

} // namespace tavrix::bench
