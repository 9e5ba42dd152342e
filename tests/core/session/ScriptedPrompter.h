#pragma once

#include "core/session/TermPrompter.h"

#include <QList>
#include <QStringList>

#include <functional>

#include <optional>

namespace tavrix::test {

// A prompter that answers from a script and records what it was asked: secrets from a
// queue (nothing, as "取消", when the queue is empty or holds nothing), host keys by one
// answer for all.
class ScriptedPrompter : public TermPrompter {
public:
    QList<std::optional<QString>> secrets;
    bool trustHostKeys = true;

    QList<TermSecretRequest> secretRequests;
    QList<SshHostKeyInfo> hostKeyRequests;
    // Runs when a secret is asked for, before it is answered.
    std::function<void()> onSecretAsked;

    QCoro::Task<std::optional<QString>> askSecret(TermSecretRequest request) override
    {
        secretRequests.append(request);
        if (onSecretAsked)
            onSecretAsked();
        co_return secrets.isEmpty() ? std::nullopt : secrets.takeFirst();
    }

    QCoro::Task<bool> confirmHostKey(SshHostKeyInfo key) override
    {
        hostKeyRequests.append(key);
        co_return trustHostKeys;
    }
};

} // namespace tavrix::test
