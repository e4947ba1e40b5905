/*
 * Drives the KZ4XAdES engine through the signing, digesting and verifying runs of the benchmarks.
 * Each signing path chooses the hash, names the document or file, chooses the certificate by
 * thumbprint, signs and fetches the result, in that order and on one engine object. Signing
 * failures become exceptions carrying the engine's error text, while Verify and VerifyFile return
 * false and hand the text back. The certificate has to be in the "MY" store first, which
 * AddToStore sees to.
 */
#include "EngineSigner.h"

#include <cstdint>
#include <stdexcept>

#include "CertContext.h"
#include "FolderStore.h"
#include "KZ4XAdES.h"
#include "KeyStore.h"

namespace kz4bench {
namespace {

constexpr char kKeyContainer[] = "kz4-bench-signer";
constexpr int32_t kEnveloping = 0;
constexpr int32_t kEnveloped = 1;
constexpr uint32_t kWithPrefixes = 1;
constexpr uint32_t kFormBes = 0;

// Asks for the size first and the text second. The size counts a final byte that is cut off at the
// end, and the check for zero keeps that subtraction from wrapping.
std::string ErrorText(KZ4XAdES& engine) {
  uint32_t size = 0;
  if (engine.GetLastErrorDescription(&size, nullptr) != 1 || size == 0) {
    return "no error text";
  }
  std::string text(size, '\0');
  engine.GetLastErrorDescription(&size, text.data());
  text.resize(size - 1);
  return text;
}

[[noreturn]] void Fail(KZ4XAdES& engine, const char* step) {
  throw std::runtime_error(std::string("engine ") + step + ": " + ErrorText(engine));
}

void ChooseSha256(KZ4XAdES& engine) {
  if (!engine.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE,
                          KZ4XADES_HASH_SHA256)) {
    Fail(engine, "SetHashType");
  }
}

std::string SignedText(KZ4XAdES& engine) {
  uint32_t size = 0;
  if (!engine.GetSigned(nullptr, &size, 1)) {
    Fail(engine, "GetSigned");
  }
  // The buffer is one byte longer than the reported length, and the resize below drops the extra
  // byte. Unlike in ErrorText, the length itself is kept whole.
  std::string text(size + 1, '\0');
  if (!engine.GetSigned(text.data(), &size, 1)) {
    Fail(engine, "GetSigned");
  }
  text.resize(size);
  return text;
}

// Chooses the certificate, signs in the placement and hands out the signed document.
std::string SignWithCertificate(KZ4XAdES& engine, const std::string& thumbprint,
                                int32_t placement) {
  // The caller has already chosen the hash and given this same object its document or file; the
  // placement has to suit which of the two it was.
  if (!engine.SetCertificateSHA1_2(thumbprint.c_str())) {
    Fail(engine, "SetCertificateSHA1_2");
  }
  if (!engine.SignEx(placement, "", "", kWithPrefixes, kFormBes, 0)) {
    Fail(engine, "SignEx");
  }
  return SignedText(engine);
}

// The hash choice is the process's and every new object resets it, so it is made again before
// each signature of a kept object.
std::string SignEnvelopedIn(KZ4XAdES& engine, const std::string& thumbprint,
                            const std::string& document) {
  ChooseSha256(engine);
  // The engine receives a bare C string without a length, so the text ends at its first null byte.
  // UTF-16 documents therefore go by address, through SignEnvelopedFile.
  if (!engine.SetSignatureFile(1, document.c_str())) {
    Fail(engine, "SetSignatureFile");
  }
  return SignWithCertificate(engine, thumbprint, kEnveloped);
}

std::string FileAddress(const std::filesystem::path& file) {
  return "file://" + std::filesystem::absolute(file).string();
}

}  // namespace

void EngineSigner::AddToStore(const SignerFiles& signer) {
  using kz4::certstore::StoreResult;
  const auto store = kz4::certstore::FolderStore::Open("MY");
  const auto certificate = kz4::certstore::CertContext::FromDer(signer.CertificateDer());
  // The conditions run left to right and stop at the first failure, so the null checks protect the
  // calls behind them. The certificate is linked to its key container last, once the key is saved.
  // A failure midway leaves the earlier steps in place.
  if (store == nullptr || certificate == nullptr ||
      store->AddCertificate(certificate, nullptr) != StoreResult::Ok ||
      !kz4::certstore::KeyStore::Save(kKeyContainer, signer.Key()) ||
      store->SetProperty(*certificate, kz4::certstore::CertProperty::KeyContainer,
                         kKeyContainer) != StoreResult::Ok) {
    throw std::runtime_error("the \"MY\" store refused the signer");
  }
}

EngineSigner::EngineSigner(const SignerFiles& signer)
    : m_thumbprint(signer.Sha1Thumbprint()), m_engine(std::make_unique<KZ4XAdES>()) {}

EngineSigner::~EngineSigner() = default;

// Reuses the engine object made in the constructor, so its creation is not part of the measured
// time, unlike in SignEnvelopedWithNewObject.
std::string EngineSigner::SignEnveloped(const std::string& document) const {
  return SignEnvelopedIn(*m_engine, m_thumbprint, document);
}

std::string EngineSigner::SignEnvelopedWithNewObject(const std::string& document) const {
  KZ4XAdES engine;
  return SignEnvelopedIn(engine, m_thumbprint, document);
}

std::string EngineSigner::SignEnvelopedFile(const std::filesystem::path& file) const {
  KZ4XAdES engine;
  ChooseSha256(engine);
  if (!engine.SetSignatureFile(0, FileAddress(file).c_str())) {
    Fail(engine, "SetSignatureFile");
  }
  return SignWithCertificate(engine, m_thumbprint, kEnveloped);
}

std::string EngineSigner::SignDetached(const std::filesystem::path& file) const {
  KZ4XAdES engine;
  ChooseSha256(engine);
  if (!engine.SetFileToSign(5, FileAddress(file).c_str(), "")) {
    Fail(engine, "SetFileToSign");
  }
  return SignWithCertificate(engine, m_thumbprint, kEnveloping);
}

// Follows SignDetached up to SetFileToSign and stops before a certificate is chosen, which keeps
// the signature itself out of the figure.
void EngineSigner::DigestFile(const std::filesystem::path& file) const {
  KZ4XAdES engine;
  ChooseSha256(engine);
  if (!engine.SetFileToSign(5, FileAddress(file).c_str(), "")) {
    Fail(engine, "SetFileToSign");
  }
}

namespace {

// The first signature of the document the source names (mode 1 the text, 0 an address) verified.
bool VerifyGiven(int32_t mode, const std::string& source, std::string& why) {
  KZ4XAdES engine;
  if (!engine.SetSignatureFile(mode, source.c_str())) {
    why = ErrorText(engine);
    return false;
  }
  bool outcome = false;
  // The call's return value and the outcome must both be true; the reason is filled in on failure
  // only, so it keeps its old content on success.
  if (!engine.VerifySignature(0, &outcome) || !outcome) {
    why = ErrorText(engine);
    return false;
  }
  return true;
}

}  // namespace

bool EngineSigner::Verify(const std::string& signedDocument, std::string& why) {
  return VerifyGiven(1, signedDocument, why);
}

bool EngineSigner::VerifyFile(const std::filesystem::path& file, std::string& why) {
  return VerifyGiven(0, FileAddress(file), why);
}

// Throws when the document cannot be loaded, but a signature that fails is merely left uncounted
// and the loop goes on. With five signatures and one broken, it returns 4 and sets signaturesOut
// to 5. A document without signatures gives 0 of 0, so callers must check the count as well.
size_t EngineSigner::VerifyAll(const std::string& signedDocument, size_t& signaturesOut) {
  KZ4XAdES engine;
  int32_t count = 0;
  if (!engine.SetSignatureFile(1, signedDocument.c_str()) || !engine.GetNumberOfSignatures(&count)) {
    Fail(engine, "SetSignatureFile");
  }
  signaturesOut = static_cast<size_t>(count);
  size_t verified = 0;
  for (int32_t i = 0; i < count; ++i) {
    bool outcome = false;
    if (engine.VerifySignature(i, &outcome) && outcome) {
      ++verified;
    }
  }
  return verified;
}

}  // namespace kz4bench
