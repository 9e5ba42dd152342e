#pragma once

// The tests' sshd and one connection to it, with the runner's plain shell that a tab's
// collectors run in: a collector test's runs, and the folders of its cases.

#include "CollectorRuns.h"
#include "peers/SshdPeer.h"
#include "platform/ssh/SshCommandRunner.h"
#include "platform/ssh/SshTestUtil.h"

#include <QDebug>

#include <memory>
#include <optional>

namespace tavrix::test::collectors {

class CollectorShell {
public:
    static constexpr int RunTimeoutMs = 60000;

    // name: the start of its case folders' names, one name per test.
    explicit CollectorShell(QString name)
        : m_name(std::move(name))
    {
    }

    bool start()
    {
        if (!peer.start())
            return false;
        connection = connectTo(passwordOptions(peer));
        if (!connection)
            return false;
        runner = std::make_unique<SshCommandRunner>(*connection);
        return true;
    }
    void stop()
    {
        runner.reset();
        connection.reset();
        peer.stop();
    }

    // A new folder for one case's files, with the tools of writeTools (mawk unless told).
    QString fixtureRoot(const QString &awk = QStringLiteral("mawk"), bool busyboxTools = false)
    {
        const QString root = peer.scratchDir() + QStringLiteral("/%1-%2").arg(m_name).arg(++m_fixtures);
        QDir(root).removeRecursively();
        return QDir().mkpath(root) && writeTools(root, awk, busyboxTools) ? root : QString();
    }

    // The output of the command in the runner's plain shell itself, as the tab runs the
    // scripts; empty when it failed or left the shell otherwise than it found it: another
    // shell (it ended the shell), other parameters, options or IFS.
    std::optional<QByteArray> once(const QString &command)
    {
        const auto inShell = [this](const QString &text) {
            return await(runner->run(text, SshCommandRunner::Lane::InTurn, {}, SshCommandRunner::Scope::Shell),
                         RunTimeoutMs);
        };
        const QString probe = QStringLiteral("printf '%s|%s|%s|%s' \"$$\" \"$#:$*\" \"$-\" \"${IFS-unset}\"");
        const auto before = inShell(probe);
        const auto shell = inShell(command);
        const auto after = inShell(probe);
        if (!before || !before->ok() || !shell || !shell->ok() || !after || !after->ok()) {
            qWarning() << "a run failed";
            return std::nullopt;
        }
        if (before->value().output != after->value().output) {
            qWarning() << "the shell changed:" << before->value().output << after->value().output;
            return std::nullopt;
        }
        return shell->value().output;
    }

    // The output of the command in the runner's plain shell and through a channel of its
    // own (the account's login shell); empty when the two differ or a run failed.
    std::optional<QByteArray> output(const QString &command)
    {
        const std::optional<QByteArray> shell = once(command);
        const auto channel = await(connection->exec(command, SshStderr::Drop), RunTimeoutMs);
        if (!shell || !channel || !channel->ok()) {
            qWarning() << "a run failed";
            return std::nullopt;
        }
        if (*shell != channel->value().output) {
            qWarning() << "sh and the login shell differ:" << *shell << channel->value().output;
            return std::nullopt;
        }
        return shell;
    }

    // The builtin form's output, checked to be the awk form's output on the same input,
    // with the tools of root; empty also when the awk form ran no awk.
    std::optional<QByteArray> sameAsAwk(const QString &script, const QString &root)
    {
        const std::optional<QByteArray> builtin = output(withTools(script, root));
        if (!clearAwkEnding(root))
            return std::nullopt;
        const std::optional<QByteArray> awk = output(withTools(awkForm(script), root));
        if (!builtin || !awk)
            return std::nullopt;
        if (awkCalls(root) < 2) {
            qWarning() << "the awk form ran no awk, through the runner's shell and the login shell:" << awkCalls(root);
            return std::nullopt;
        }
        if (*builtin != *awk) {
            qWarning().noquote() << "builtin:" << *builtin << "\nawk:" << *awk;
            return std::nullopt;
        }
        return builtin;
    }

    SshdPeer peer;
    std::unique_ptr<SshConnection> connection;
    std::unique_ptr<SshCommandRunner> runner;

private:
    QString m_name;
    int m_fixtures = 0;
};

} // namespace tavrix::test::collectors
