/*
 * Gives an unconnected libssh session its algorithm preferences, the same ciphers, MACs and
 * compression in both directions; ssh_connect negotiates from them, so they have to be set before
 * it.
 */
#include "platform/ssh/io/SshAlgorithms.h"

namespace tavrix::SshAlgorithms {

bool apply(ssh_session session)
{
    // The chain stops at the first refusal and undoes nothing: if the ciphers are refused, key
    // exchange and host keys stay set.
    return ssh_options_set(session, SSH_OPTIONS_KEY_EXCHANGE, KeyExchange) == SSH_OK
        && ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, HostKeys) == SSH_OK
        && ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, Ciphers) == SSH_OK
        && ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, Ciphers) == SSH_OK
        && ssh_options_set(session, SSH_OPTIONS_HMAC_C_S, Macs) == SSH_OK
        && ssh_options_set(session, SSH_OPTIONS_HMAC_S_C, Macs) == SSH_OK
        && ssh_options_set(session, SSH_OPTIONS_COMPRESSION_C_S, Compression) == SSH_OK
        && ssh_options_set(session, SSH_OPTIONS_COMPRESSION_S_C, Compression) == SSH_OK;
}

} // namespace tavrix::SshAlgorithms
