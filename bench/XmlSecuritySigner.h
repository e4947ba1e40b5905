// The same enveloped signature made and checked with xml-security-c's C++ interface, the
// library a user would pick instead: inclusive Canonical XML, RSA-SHA256, a SHA-256 reference
// to the whole document, the certificate in KeyInfo.
#pragma once

#include <filesystem>
#include <string>

#include "SignerFiles.h"

namespace kz4bench {

class XmlSecuritySigner {
 public:
  explicit XmlSecuritySigner(const SignerFiles& signer);

  // The document with the signature as its root's last child, written to out when out is not
  // empty (then the result is empty), else returned. Throws std::runtime_error on failure.
  std::string SignEnveloped(const std::string& document,
                            const std::filesystem::path& out = {}) const;

  // True when the first signature of the document verifies with the key of its KeyInfo
  // certificate; otherwise false with the reason in why.
  static bool Verify(const std::string& signedDocument, std::string& why);

 private:
  const SignerFiles& m_signer;
  std::string m_certificateBase64;
};

}  // namespace kz4bench
