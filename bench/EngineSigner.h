// Drives the suite's engine as a program does: a signer certificate chosen by thumbprint from
// the "MY" store, SHA-256 for the references and the signature value, XAdES-BES.
#pragma once

#include <filesystem>
#include <string>

#include "SignerFiles.h"

namespace kz4bench {

class EngineSigner {
 public:
  // Puts the signer's certificate with its key into the "MY" store of the current store root
  // (KZ4_STORE_DIR). Throws std::runtime_error when the store refuses them.
  static void AddToStore(const SignerFiles& signer);

  explicit EngineSigner(const SignerFiles& signer);

  // The document with an enveloped XAdES-BES signature as its root's last child. Throws
  // std::runtime_error with the engine's error text on failure.
  std::string SignEnveloped(const std::string& document) const;
  // An enveloping XAdES-BES signature whose one reference is the file, digested where it lies.
  std::string SignDetached(const std::filesystem::path& file) const;
  // The digest step of SignDetached alone. Throws on failure.
  void DigestFile(const std::filesystem::path& file) const;

  // True when the first signature of the document verifies; otherwise false with the engine's
  // error text in why.
  static bool Verify(const std::string& signedDocument, std::string& why);

 private:
  std::string m_thumbprint;
};

}  // namespace kz4bench
