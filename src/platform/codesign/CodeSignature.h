#pragma once

#include <QString>

#include <memory>

namespace tavrix {

// Whether a file carries a valid code signature of a given publisher.
enum class SignatureCheck {
    Verified,    // signed by that publisher, and the signature holds
    Invalid,     // unsigned, signed by another, or the signature does not hold
    Unavailable, // this system has no way to tell
};

// Checks code signatures of downloaded programs (the installer of a newer release) before
// anything starts them.
class SignatureVerifier {
public:
    virtual ~SignatureVerifier() = default;
    virtual SignatureCheck verify(const QString &path, const QString &publisher) const = 0;
};

// The verifier of this system. Linux has no code signatures on programs, so its verifier
// answers Unavailable for every file.
std::shared_ptr<const SignatureVerifier> systemSignatureVerifier();

// The verifier in use: the system's unless one was put in (tests); null puts the
// system's back.
std::shared_ptr<const SignatureVerifier> signatureVerifier();
void setSignatureVerifier(std::shared_ptr<const SignatureVerifier> verifier);

} // namespace tavrix
