#include "CodeSignature.h"

namespace tavrix {

namespace {

// ELF programs carry no publisher signature that the system checks, so nothing here can
// vouch for a file; the caller decides what to do without a verdict.
class UnavailableSignatureVerifier : public SignatureVerifier {
public:
    SignatureCheck verify(const QString &, const QString &) const override { return SignatureCheck::Unavailable; }
};

std::shared_ptr<const SignatureVerifier> &codeSignatureVerifierInUse()
{
    static std::shared_ptr<const SignatureVerifier> verifier;
    return verifier;
}

} // namespace

std::shared_ptr<const SignatureVerifier> systemSignatureVerifier()
{
    static const auto verifier = std::make_shared<const UnavailableSignatureVerifier>();
    return verifier;
}

std::shared_ptr<const SignatureVerifier> signatureVerifier()
{
    const auto &set = codeSignatureVerifierInUse();
    return set ? set : systemSignatureVerifier();
}

void setSignatureVerifier(std::shared_ptr<const SignatureVerifier> verifier)
{
    codeSignatureVerifierInUse() = std::move(verifier);
}

} // namespace tavrix
