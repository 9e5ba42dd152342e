#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace tavrix {

// The server's host key as the caller sees it when it must decide whether to trust it.
struct SshHostKeyInfo {
    enum class Status {
        New,     // nothing is recorded for this address and port
        Changed, // another key is recorded for this address and port
    };
    QString address; // as given to the connection
    quint16 port = 0;
    QString keyType;     // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
    QString fingerprint; // "SHA256:" followed by unpadded Base64 of the key's SHA-256
    Status status = Status::New;
    // What is recorded for this address and port when the key changed; empty otherwise.
    QString storedKeyType;
    QString storedFingerprint;
};

struct SshPrompt {
    QString text;
    bool echo = false; // whether the answer may be shown while it is typed
};

// One round of keyboard-interactive log-in.
struct SshPromptRequest {
    QString name;
    QString instruction;
    QList<SshPrompt> prompts;
};

// A private key as PEM text, with its pass phrase when it is encrypted.
struct SshKeySource {
    QString pem;
    std::optional<QString> passphrase;
};

// Answers true to trust the key; the log-in goes on only then.
using SshHostKeyVerifier = std::function<QCoro::Task<bool>(SshHostKeyInfo)>;
// Answers one text per prompt, in order.
using SshPromptHandler = std::function<QCoro::Task<QStringList>(SshPromptRequest)>;
// Asked at most once per log-in; no value skips the password method.
using SshPasswordProvider = std::function<QCoro::Task<std::optional<QString>>()>;

struct SshConnectOptions {
    QString host;
    quint16 port = 22;
    QString user;
    // Tried in order with the "publickey" method.
    QList<SshKeySource> keys;
    // Empty: the "password" method is skipped.
    SshPasswordProvider password;
    // Empty: the "keyboard-interactive" method is not tried at all.
    SshPromptHandler keyboardInteractive;
    // For the steps after a partial success only, where a server wants more than one
    // method (a key and then a one-time code): a key and a keyboard-interactive handler
    // the first step does not use. The first step's own keys, handler and password serve
    // the later steps as well. Keys here are read only when a later step wants one.
    QList<SshKeySource> laterKeys;
    SshPromptHandler laterKeyboardInteractive;
    // Asked for every key that is not the one recorded for host and port. Empty: such
    // keys are refused.
    SshHostKeyVerifier verifyHostKey;
    // File of accepted host keys; empty keeps nothing, so every key counts as new.
    QString knownHostsPath;
    std::chrono::milliseconds keepAliveInterval = std::chrono::seconds(10);
};

struct SshPtyOptions {
    QString terminalType = QStringLiteral("xterm-256color");
    int columns = 80;
    int rows = 24;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

struct SshExecResult {
    QByteArray output;
    std::optional<int> exitStatus; // absent when the server sent none (killed by a signal)
};

enum class SshStderr {
    Drop,  // standard error is read and thrown away
    Merge, // standard error is appended to the output as it arrives
};

} // namespace tavrix
