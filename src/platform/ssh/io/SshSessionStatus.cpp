/*
 * Answers for a null session too: it is not alive, and its error text is the general one.
 */
#include "platform/ssh/io/SshSessionStatus.h"

namespace tavrix::sshdetail::SshSessionStatus {

bool alive(ssh_session session)
{
    if (!session || !ssh_is_connected(session))
        return false;
    return (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

QString lastError(ssh_session session)
{
    const char *text = session ? ssh_get_error(session) : nullptr;
    // An empty text, which libssh gives when it has no error, also becomes the general message.
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("The connection was lost");
}

Error networkError(const QString &text)
{
    return makeError(Error::Kind::Network, text);
}

} // namespace tavrix::sshdetail::SshSessionStatus
