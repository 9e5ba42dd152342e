#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tavrix::bench {

// A home of its own for the real program that a benchmark starts on an X display: the XDG
// folders inside it (made here), the xcb platform, no account server, and no session bus, so
// the keychain fails at once and the key file serves instead of a bus started for the
// display and a wait for a keychain that never answers.
void makeProgramHome(const QString &root);
QProcessEnvironment programHomeEnvironment(const QString &root);

} // namespace tavrix::bench
