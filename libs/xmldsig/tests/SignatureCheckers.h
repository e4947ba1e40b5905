// The independent judges of the signatures the signer makes: xmlsec1 (on a file, so that
// references by URI resolve beside it) and xml-security-c's own verifier with the signer's
// public key.
#pragma once

#include <filesystem>
#include <string>

#include "KZ4XMLDSig.h"

namespace kz4test {

// The signed text of the object (GetSigned with a length query first); fails the test when
// there is none.
std::string SignedText(KZ4XMLDSig& signer);

// xmlsec1 --verify on the file; the signer's certificate (or, for X509Data, the test root and
// intermediate) is what it trusts. Empty when it verified, else its output.
std::string XmlsecVerify(const std::filesystem::path& file, const std::filesystem::path& pki,
                         int keyInfoType);

// xml-security-c's verifier with the signer's public key; references by relative URI are read
// from baseFolder. Empty when it verified, else the reason.
std::string XmlSecurityVerify(const std::string& document, const std::filesystem::path& pki,
                              const std::filesystem::path& baseFolder);

}  // namespace kz4test
