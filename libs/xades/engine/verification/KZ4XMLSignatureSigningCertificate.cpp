// Whether the signed SigningCertificate property names the certificate that the signature
// carries: a signature whose value verifies with one certificate while its signed properties
// name another must not pass.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "common/Base64Text.h"
#include "CertificateDecoder.h"
#include "HashAlgorithms.h"
#include "IssuerSerialV2.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"
#include "WrittenIssuerSerial.h"
#include "XmlText.h"

using kz4::xml::FromXml;
using kz4::xml::ToXml;
using xercesc::DOMNode;

namespace {

// The digest a CertDigest's DigestMethod names; SHA-1 when it names none.
const EVP_MD* DigestOfMethod(const std::string& algorithm) {
  const kz4::hash::HashAlgorithm* hash = algorithm.empty() ? kz4::hash::HashOfType(kz4::hash::kSha1)
                                                           : kz4::hash::HashOfDigestUri(algorithm);
  return hash == nullptr ? nullptr : hash->messageDigest();
}

bool NamesDigest(const std::string& algorithm, const std::string& digestText,
                 const std::vector<unsigned char>& der) {
  const EVP_MD* method = DigestOfMethod(algorithm);
  const std::vector<unsigned char> written = Base64TextToBytes(digestText);
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int length = 0;
  if (method == nullptr || written.empty() ||
      EVP_Digest(der.data(), der.size(), digest, &length, method, nullptr) != 1) {
    return false;
  }
  return written.size() == length && std::equal(written.begin(), written.end(), digest);
}

std::vector<const DOMNode*> ChildElements(const DOMNode* parent, const char* localName) {
  std::vector<const DOMNode*> found;
  for (const DOMNode* child = parent == nullptr ? nullptr : parent->getFirstChild();
       child != nullptr; child = child->getNextSibling()) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE && LocalNameOf(child) == localName) {
      found.push_back(child);
    }
  }
  return found;
}

const DOMNode* ChildElement(const DOMNode* parent, const char* localName) {
  const std::vector<const DOMNode*> found = ChildElements(parent, localName);
  return found.empty() ? nullptr : found.front();
}

// How one Cert names the certificate: by its CertDigest, then by its IssuerSerial (v2: by its
// IssuerSerialV2, which that form may leave out).
SigningCertificateMatch CertMatch(const DOMNode* cert, const std::vector<unsigned char>& der,
                                  const X509* x509, bool v2) {
  const DOMNode* certDigest = ChildElement(cert, "CertDigest");
  const DOMNode* method = ChildElement(certDigest, "DigestMethod");
  std::string algorithm;
  if (method != nullptr) {
    algorithm = FromXml(
        static_cast<const xercesc::DOMElement*>(method)->getAttribute(ToXml("Algorithm").c_str()));
  }
  if (certDigest == nullptr ||
      !NamesDigest(algorithm, SignedTextOf(ChildElement(certDigest, "DigestValue")), der)) {
    return SigningCertificateMatch::kDigestDiffers;
  }
  if (v2) {
    const DOMNode* issuerSerialV2 = ChildElement(cert, "IssuerSerialV2");
    return issuerSerialV2 == nullptr || IssuerSerialV2Names(SignedTextOf(issuerSerialV2), x509)
               ? SigningCertificateMatch::kNamed
               : SigningCertificateMatch::kIssuerSerialV2Differs;
  }
  const DOMNode* issuerSerial = ChildElement(cert, "IssuerSerial");
  if (!NameTextNamesIssuer(SignedTextOf(ChildElement(issuerSerial, "X509IssuerName")), x509)) {
    return SigningCertificateMatch::kIssuerDiffers;
  }
  if (!SerialTextNamesSerial(SignedTextOf(ChildElement(issuerSerial, "X509SerialNumber")), x509)) {
    return SigningCertificateMatch::kSerialDiffers;
  }
  return SigningCertificateMatch::kNamed;
}

// How the Certs of one SigningCertificate (or SigningCertificateV2) name the certificate. The
// property may list the chain: the signer's certificate must be one of its Certs. A Cert whose
// digest is the certificate's but whose issuer and serial are not tells the closer reason.
SigningCertificateMatch PropertyMatch(const DOMNode* signingCertificate,
                                      const std::vector<unsigned char>& certificate,
                                      const X509* x509, bool v2) {
  SigningCertificateMatch closest = SigningCertificateMatch::kDigestDiffers;
  for (const DOMNode* cert : ChildElements(signingCertificate, "Cert")) {
    const SigningCertificateMatch match = CertMatch(cert, certificate, x509, v2);
    if (match == SigningCertificateMatch::kNamed) {
      return match;
    }
    if (match != SigningCertificateMatch::kDigestDiffers) {
      closest = match;
    }
  }
  return closest;
}

// Every SigningCertificate and SigningCertificateV2 at any depth below the signed properties,
// under any prefix, with whether it is the V2 form, in document order: a reader that looks a
// claim up by name may meet any of them, so each must name the signer.
std::vector<std::pair<const DOMNode*, bool>> ClaimsBelow(const DOMNode* signedProperties) {
  std::vector<std::pair<const DOMNode*, bool>> claims;
  for (const DOMNode* element : ElementsBelow(signedProperties, [](const DOMNode* node) {
         const std::string name = LocalNameOf(node);
         return name == "SigningCertificate" || name == "SigningCertificateV2";
       })) {
    claims.emplace_back(element, LocalNameOf(element) == "SigningCertificateV2");
  }
  return claims;
}

}  // namespace

SigningCertificateMatch MatchSigningCertificate(const DOMNode* signedProperties,
                                                const std::vector<unsigned char>& certificate) {
  // Every claim the properties carry, wherever it stands below them: a second claim naming
  // another certificate, which only the first check would pass over, tells a reader that
  // someone else signed.
  const std::vector<std::pair<const DOMNode*, bool>> claims = ClaimsBelow(signedProperties);
  if (claims.empty()) {
    return SigningCertificateMatch::kNoProperty;
  }
  const kz4::openssl::X509Ptr x509(
      certificate.empty() ? nullptr
                          : kz4::certstore::CertificateDecoder::Decode(certificate).certificate);
  if (!x509) {
    ERR_clear_error();
    return SigningCertificateMatch::kDigestDiffers;
  }
  // Each of them must name it.
  SigningCertificateMatch match = SigningCertificateMatch::kNamed;
  for (const auto& [claim, v2] : claims) {
    match = PropertyMatch(claim, certificate, x509.get(), v2);
    if (match != SigningCertificateMatch::kNamed) {
      break;
    }
  }
  ERR_clear_error();
  return match;
}
