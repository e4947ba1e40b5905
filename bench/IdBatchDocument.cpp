/*
 * Composes batches of small XML records and signs them by Id using string building and OpenSSL,
 * with no XML parser or canonicaliser. Make appends each record, Reference builds the same record
 * text again to digest it, and Signature wraps one or many references and signs them. Any change
 * to the spacing, attribute order or tags written here must keep the canonical form, or the
 * signatures stop verifying.
 */
#include "IdBatchDocument.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "Base64.h"
#include "OpenSslOwned.h"

namespace kz4bench {
namespace {

constexpr char kDsigNamespace[] = "http://www.w3.org/2000/09/xmldsig#";
// SignedInfo's children written as Canonical XML writes them, so that its canonical form is its
// text with the namespace declaration it inherits.
constexpr char kMethods[] =
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\">"
    "</CanonicalizationMethod>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\">"
    "</SignatureMethod>";

// Line breaks are left out because digest values are part of the signed text: a parser turns CR LF
// into LF, so the canonical form would differ from what was signed.
std::string Base64Of(const std::vector<unsigned char>& bytes) {
  return kz4::base64::Encode(bytes, kz4::base64::kFlagNoCrLf);
}

std::vector<unsigned char> Sha256(const std::string& text) {
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  // Cuts the buffer from OpenSSL's largest digest size to the 32 bytes written; otherwise the
  // spare zeros would be encoded too.
  digest.resize(length);
  return digest;
}

std::vector<unsigned char> RsaSha256(EVP_PKEY* key, const std::string& text) {
  const kz4::openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
  size_t length = 0;
  if (context == nullptr ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length,
                     reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
    throw std::runtime_error("RSA-SHA256 set-up failed");
  }
  std::vector<unsigned char> signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
    throw std::runtime_error("RSA-SHA256 failed");
  }
  signature.resize(length);
  return signature;
}

// A record in its canonical form (attributes in order, no empty-element tags, no namespace in
// scope), so that its digest is that of its text.
std::string Record(size_t number) {
  // The text depends on number alone, since Reference rebuilds it for the digest. The day stays
  // within 10 to 27 and so has two digits: number 20 gives 10 + 2 = 12.
  const std::string no = std::to_string(number);
  return "<Record Id=\"r" + no + "\" no=\"" + no + "\"><Date>2026-11-" +
         std::to_string(10 + number % 18) + "</Date><Party>Kowalski i Synowie " + no +
         "</Party><Amount currency=\"PLN\">" + std::to_string(100 + number % 9000) +
         ".45</Amount></Record>";
}

std::string Reference(size_t number) {
  return "<Reference URI=\"#r" + std::to_string(number) +
         "\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"></DigestMethod>"
         "<DigestValue>" +
         Base64Of(Sha256(Record(number))) + "</DigestValue></Reference>";
}

// A signature whose SignedInfo holds the references, signed with the signer's key.
std::string Signature(const std::string& references, const SignerFiles& signer) {
  const std::string inner = std::string(kMethods) + references;
  // In the document SignedInfo inherits its namespace from Signature, but as the top element of
  // the canonical output it carries the declaration itself, so the signed text has an xmlns the
  // embedded one lacks.
  const std::string canonical =
      std::string("<SignedInfo xmlns=\"") + kDsigNamespace + "\">" + inner + "</SignedInfo>";
  return std::string("<Signature xmlns=\"") + kDsigNamespace + "\"><SignedInfo>" + inner +
         "</SignedInfo><SignatureValue>" + Base64Of(RsaSha256(signer.Key(), canonical)) +
         "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + signer.CertificateBase64() +
         "</X509Certificate></X509Data></KeyInfo></Signature>";
}

}  // namespace

IdBatchKind IdBatchDocument::KindNamed(const std::string& name) {
  if (name == "references") {
    return IdBatchKind::kReferences;
  }
  if (name == "signatures") {
    return IdBatchKind::kSignatures;
  }
  throw std::invalid_argument("a batch is of references or of signatures");
}

std::string IdBatchDocument::Make(IdBatchKind kind, size_t count, const SignerFiles& signer) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Batch period=\"2026-11\">\n";
  std::string references;
  for (size_t number = 0; number < count; ++number) {
    // The line feed stands outside the record element and so outside its digest. For count 2 the
    // signatures kind gives r0, its signature, r1, its signature; the references kind gives r0, r1
    // and one signature with two references.
    text += Record(number) + "\n";
    if (kind == IdBatchKind::kSignatures) {
      text += Signature(Reference(number), signer) + "\n";
    } else {
      references += Reference(number);
    }
  }
  if (kind == IdBatchKind::kReferences) {
    text += Signature(references, signer) + "\n";
  }
  return text + "</Batch>\n";
}

}  // namespace kz4bench
