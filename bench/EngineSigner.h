// Drives the suite's engine as a program does: a signer certificate chosen by thumbprint from
// the "MY" store, SHA-256 for the references and the signature value, XAdES-BES. Enveloped
// signatures are made by one engine object for the signer's lifetime, as a program signing many
// documents does (it keeps its key decoded, as xml-security-c keeps its own).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "SignerFiles.h"

class KZ4XAdES;

namespace kz4bench {

class EngineSigner {
 public:
  // Puts the signer's certificate with its key into the "MY" store of the current store root
  // (KZ4_STORE_DIR). Throws std::runtime_error when the store refuses them.
  static void AddToStore(const SignerFiles& signer);

  explicit EngineSigner(const SignerFiles& signer);
  ~EngineSigner();
  EngineSigner(const EngineSigner&) = delete;
  EngineSigner& operator=(const EngineSigner&) = delete;

  // The document with an enveloped XAdES-BES signature as its root's last child, made by the
  // signer's engine object. Throws std::runtime_error with the engine's error text on failure.
  std::string SignEnveloped(const std::string& document) const;
  // The same made by an engine object of its own, as a program making one signature does.
  std::string SignEnvelopedWithNewObject(const std::string& document) const;
  // The document the file holds with an enveloped XAdES-BES signature, the file named to the
  // engine by its "file:///" address (as a UTF-16 document must be given), by an engine object
  // of its own.
  std::string SignEnvelopedFile(const std::filesystem::path& file) const;
  // An enveloping XAdES-BES signature whose one reference is the file, digested where it lies.
  std::string SignDetached(const std::filesystem::path& file) const;
  // The digest step of SignDetached alone. Throws on failure.
  void DigestFile(const std::filesystem::path& file) const;

  // True when the first signature of the document verifies; otherwise false with the engine's
  // error text in why.
  static bool Verify(const std::string& signedDocument, std::string& why);
  // The same for the signed document in the file, named by its "file:///" address.
  static bool VerifyFile(const std::filesystem::path& file, std::string& why);
  // How many signatures of the document verify, each by VerifySignature(i) after one load and
  // GetNumberOfSignatures, as a program checking a batch walks them; signaturesOut receives the
  // count. Throws std::runtime_error when the document does not load.
  static size_t VerifyAll(const std::string& signedDocument, size_t& signaturesOut);

 private:
  std::string m_thumbprint;
  std::unique_ptr<KZ4XAdES> m_engine;  // kept for all enveloped signatures
};

}  // namespace kz4bench
