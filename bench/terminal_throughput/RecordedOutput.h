#pragma once

#include <QByteArray>

namespace tavrix::bench {

// Deterministic output in the shape of a real session: plain text lines, "ls --color"
// listings, 256-colour and RGB prompts, full-screen "top" refreshes with cursor moves,
// and Chinese text. The same seed always gives the same bytes.
QByteArray recordedOutput(qsizetype size, int cols, int rows, quint32 seed = 20240601);

} // namespace tavrix::bench
