#include "TermAuth.h"

#include "TermLog.h"
#include "core/common/util/SafeText.h"

namespace tavrix::termauth {

namespace {

QCoro::Task<std::optional<QString>> askPrompt(std::shared_ptr<TermPrompter> prompter, TermSecretRequest request)
{
    // Named locals: GCC 12 destroys an aggregate temporary inside a co_await expression
    // twice, which freed the prompt text while the dialog still showed it.
    if (!prompter)
        co_return std::nullopt; // nobody to ask: the prompt goes unanswered
    QCoro::Task<std::optional<QString>> asking = prompter->askSecret(std::move(request));
    std::optional<QString> answer = co_await std::move(asking);
    co_return answer;
}

QCoro::Task<QStringList> answerPrompts(SshPromptRequest request, Attempt attempt, std::shared_ptr<HostModel> host,
                                       std::shared_ptr<TermPrompter> prompter, HostSaver saveHost)
{
    qCInfo(lcTerm).noquote() << "Keyboard-interactive request" << request.name << "/" << request.instruction;
    for (const SshPrompt &prompt : request.prompts)
        qCInfo(lcTerm).noquote() << "  prompt:" << prompt.text << "echo:" << prompt.echo;

    QStringList answers;
    for (const SshPrompt &prompt : request.prompts) {
        const bool asksPassword = isPasswordPrompt(prompt.text);
        if (attempt == Attempt::Reconnect && asksPassword && host->password && !host->password->isEmpty()) {
            answers.append(*host->password);
            continue;
        }
        // A reconnection asks for the missing password in the host's own password dialog,
        // not in the words of the server's prompt.
        TermSecretRequest request = attempt == Attempt::Reconnect && asksPassword
                                      ? passwordRequest(true)
                                      : TermSecretRequest{prompt.text, prompt.text, prompt.text, true};
        QCoro::Task<std::optional<QString>> asking = askPrompt(prompter, std::move(request));
        const std::optional<QString> answer = co_await std::move(asking);
        if (answer && asksPassword) {
            host->password = *answer;
            // A reconnection keeps it in memory: the next save of the record stores it.
            if (attempt == Attempt::Opening && saveHost)
                saveHost(host);
        }
        answers.append(answer.value_or(QString()));
    }
    co_return answers;
}

} // namespace

bool isPasswordPrompt(const QString &prompt)
{
    return prompt.contains(QLatin1String("password"), Qt::CaseInsensitive) || prompt.contains(QStringLiteral("密码"));
}

SshKeySource keySource(const CertificateModel &certificate, qint64 connectionType)
{
    SshKeySource key;
    key.pem = certificate.privateKey.trimmed().replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const std::optional<QString> &phrase = certificate.privateKeyPassword;
    if (phrase && (connectionType != PrivateKey || !phrase->isEmpty()))
        key.passphrase = phrase->trimmed();
    return key;
}

QString bannerLines(const QString &banner)
{
    QStringList lines = banner.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast(); // the last line's own end
    QString shown;
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        shown += safeLine(line) + QStringLiteral("\r\n");
    }
    return shown;
}

TermSecretRequest passwordRequest(bool cancellable)
{
    return TermSecretRequest{QStringLiteral("要求密码"), QStringLiteral("密码"), QStringLiteral("请输入密码"),
                             cancellable};
}

SshPromptHandler promptHandler(Attempt attempt, std::shared_ptr<HostModel> host,
                               std::shared_ptr<TermPrompter> prompter, HostSaver saveHost)
{
    // The coroutine gets its own copies: the handler object may go before it ends.
    return [attempt, host, prompter, saveHost](SshPromptRequest request) {
        return answerPrompts(std::move(request), attempt, host, prompter, saveHost);
    };
}

void addLaterSteps(SshConnectOptions &options, Attempt attempt, const std::shared_ptr<HostModel> &host,
                   const CertificateModel *certificate, std::shared_ptr<TermPrompter> prompter,
                   HostSaver saveHost)
{
    if (options.keys.isEmpty() && certificate)
        options.laterKeys = {keySource(*certificate, host->connectionType)};
    if (!options.keyboardInteractive)
        options.laterKeyboardInteractive = promptHandler(attempt, host, std::move(prompter), std::move(saveHost));
}

} // namespace tavrix::termauth
