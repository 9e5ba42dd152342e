#pragma once

#include <libssh/libssh.h>

namespace tavrix::SshAlgorithms {

// The algorithms offered to the server, most preferred first. libssh drops names it does
// not implement (it has no hmac-md5, for one) and keeps the order of the rest.
//
// The AEAD ciphers and the encrypt-then-MAC forms come first: servers hardened to allow
// only those are common, and they cost less per packet than a CTR cipher with a separate
// MAC. The older names stay behind them so that old servers still connect; SHA-1 comes
// after the SHA-2 MACs so that it is chosen only where nothing better is allowed.
inline constexpr const char *KeyExchange = "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp521,ecdh-sha2-nistp384,ecdh-sha2-nistp256,"
                                           "diffie-hellman-group-exchange-sha256,diffie-hellman-group14-sha256,"
                                           "diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
inline constexpr const char *HostKeys = "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,"
                                        "ecdsa-sha2-nistp256";
inline constexpr const char *Ciphers = "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,"
                                       "aes128-ctr,aes128-cbc,aes256-ctr,aes256-cbc";
inline constexpr const char *Macs = "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512,"
                                    "hmac-sha1,hmac-md5";
inline constexpr const char *Compression = "none";

// Sets every list on the session; false when libssh refuses one.
bool apply(ssh_session session);

} // namespace tavrix::SshAlgorithms
