#pragma once

#include "core/model/CertificateModel.h"
#include "core/model/HostModel.h"
#include "core/session/TermPrompter.h"
#include "platform/ssh/io/SshTypes.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tavrix::termauth {

// Whether a tab opens its connection for the first time or connects it again.
enum class Attempt {
    Opening,
    Reconnect,
};

// Log-in types of a host.
enum ConnectionType : qint64 {
    Password = 0,
    PrivateKey = 1,
    KeyboardInteractive = 2,
};

// Whether a keyboard-interactive prompt asks for the account's password rather than a
// one-time code or another question: only such answers may be kept as the host's
// password.
bool isPasswordPrompt(const QString &prompt);

// The key of a certificate record as the SSH client reads it: the key text trimmed with
// CR LF turned into LF, and the trimmed pass phrase. The private-key type takes a pass
// phrase only when the record's is not empty; the keyboard-interactive type passes any
// pass phrase the record has, an empty one included.
SshKeySource keySource(const CertificateModel &certificate, qint64 connectionType);

// The server's pre-log-in banner as the terminal shows it: plain text, each line made
// safe to show (controls and direction marks as visible stand-ins), LF and CR LF line
// ends as CR LF, the last line ended too. Empty for an empty banner.
QString bannerLines(const QString &banner);

// The title, label and hint of the password dialog of a host without a stored password.
TermSecretRequest passwordRequest(bool cancellable);

// Saves a host record without anyone waiting for it.
using HostSaver = std::function<void(const std::shared_ptr<HostModel> &host)>;

// The keyboard-interactive handler of one attempt. Every prompt gets one answer, in
// order. Opening: each prompt is asked in a dialog; an answer to a password prompt
// becomes the host's password and is saved. Reconnecting: a password prompt is answered
// with the stored password, or asked when there is none and then kept in memory only;
// any other prompt is asked as at the opening. Other answers are never stored; an answer
// cancelled with "取消" is the empty text and changes nothing.
SshPromptHandler promptHandler(Attempt attempt, std::shared_ptr<HostModel> host,
                               std::shared_ptr<TermPrompter> prompter, HostSaver saveHost);

// What a host offers a server that wants a second step after a partial success (a key,
// then a one-time code), beside what its connection type gives the first step: its key
// record's key when the first step has no key, and the keyboard-interactive handler of
// the keyboard-interactive type when the first step has none. Neither is offered to a
// server that lets us in with one method.
void addLaterSteps(SshConnectOptions &options, Attempt attempt, const std::shared_ptr<HostModel> &host,
                   const CertificateModel *certificate, std::shared_ptr<TermPrompter> prompter,
                   HostSaver saveHost);

} // namespace tavrix::termauth
