#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tavrix {

// Whether a pasted private key is one the log-in can read, asked before the key is stored:
// a key whose line breaks were lost in the paste, a public key, a key of a kind the log-in
// does not take, or an encrypted key without its right pass phrase would otherwise be
// stored and only fail when a host connects. The key is read the way a connection reads
// it (the SSH layer's key import, with the pass phrase trimmed), on a worker thread, since
// an encrypted key takes a while. The reasons are for the user and never quote the key.
class PrivateKeyCheck {
public:
    // Nothing when the key can be read; otherwise why not, in the user's words.
    static QCoro::Task<std::optional<QString>> problemWith(QString keyText, std::optional<QString> passPhrase);

    // The part of the check that needs no key import: the text's shape alone. Nothing when
    // the text looks like a key of a kind the log-in takes.
    static std::optional<QString> shapeProblem(const QString &keyText);
};

} // namespace tavrix
