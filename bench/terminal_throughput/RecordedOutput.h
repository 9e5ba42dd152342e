#pragma once

#include <QByteArray>
#include <QList>

namespace tavrix::bench {

// Deterministic output in the shape of a real session: plain text lines, "ls --color"
// listings, 256-colour and RGB prompts, full-screen "top" refreshes with cursor moves,
// and Chinese text, with the given recordings of real sessions woven in now and then.
// The same seed and recordings always give the same bytes.
QByteArray recordedOutput(qsizetype size, int cols, int rows, const QList<QByteArray> &recordings = {},
                          quint32 seed = 20240601);

// The session recordings kept beside the benchmark ("ls --color", "top").
QList<QByteArray> sessionRecordings();

} // namespace tavrix::bench
