#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tavrix {

// Looks into the box files of a folder without opening them (no adapters, no locks):
// start-up must know whether sealed secrets are stored, and hold a few of them to try a
// master key on, before the key that opens them is there.
struct BoxFileScan {
    // Up to `limit` text values (tag 4) of the box files that begin with `prefix`, the
    // newest of each file last. Superseded frames count too: a text that was once stored
    // is a text that was sealed under some key.
    static QStringList textsStartingWith(const QString &folder, const QByteArray &prefix, int limit);
};

} // namespace tavrix
