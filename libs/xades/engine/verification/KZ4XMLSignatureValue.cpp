// The signature value of the selected signature: its SignedInfo in the canonical form its
// CanonicalizationMethod names, checked with the public key of the signer's certificate and the
// hash its SignatureMethod names.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>
#include <string>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "common/Base64Text.h"
#include "document/CanonicalNodeText.h"
#include "CertificateDecoder.h"
#include "KZ4XAdES.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "OpenSslOwned.h"
#include "common/XmlDsigAlgorithms.h"
#include "XmlText.h"

namespace {

// The CanonicalizationMethod element of SignedInfo; null when there is none.
const xercesc::DOMNode* CanonicalizationMethodOf(const xercesc::DOMNode* signedInfo) {
  for (const xercesc::DOMNode* child = signedInfo->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
        LocalNameOf(child) == "CanonicalizationMethod") {
      return child;
    }
  }
  return nullptr;
}

// How many element children of the signature have the qualified name.
int ChildrenNamed(const xercesc::DOMNode* signature, const std::string& name) {
  int count = 0;
  for (const xercesc::DOMNode* child = signature->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
        kz4::xml::FromXml(child->getNodeName()) == name) {
      ++count;
    }
  }
  return count;
}

}  // namespace

int32_t KZ4XMLSignature::VerifySignatureValue() {
  if (document == nullptr || signatureNode == nullptr) {
    return kValueNoSignature;
  }
  const std::string p = dsPrefix.empty() ? std::string() : dsPrefix + ":";
  KZ4XMLObject view;
  view.setDoc(signatureNode);
  const std::string method =
      view.getAttribute((p + "SignedInfo/" + p + "SignatureMethod").c_str(), "ALGORITHM", 0);
  // The SignatureMethod decides the hash, compared exactly; a method outside the table (HMAC,
  // another key type, an unknown text) is refused rather than read as some other one, whether
  // or not a certificate comes with it.
  const XmlDsigDigest* digest = DigestOfSignatureUri(method);
  if (digest == nullptr) {
    return kValueUnsupportedAlgorithm;
  }
  // The certificate every getter reports as the signer's, by the one rule.
  std::vector<unsigned char> certificate;
  const int32_t signer = GetSignerCertificate(certificate);
  if (signer < 0) {
    return signer;
  }
  if (certificate.empty()) {
    return kValueNoCertificate;
  }
  return VerifySignedInfo(std::move(certificate), *digest->hashType);
}

int32_t KZ4XMLSignature::VerifySignedInfo(std::vector<unsigned char> certificate,
                                          int32_t hashType) {
  if (document == nullptr || signatureNode == nullptr || certificate.empty()) {
    return kValueNoSignature;
  }
  const std::string p = dsPrefix.empty() ? std::string() : dsPrefix + ":";
  KZ4XMLObject view;
  view.setDoc(signatureNode);
  const xercesc::DOMNode* signedInfo = view.findNode((p + "SignedInfo").c_str(), 0);
  if (signedInfo == nullptr) {
    return kValueNoSignedInfo;
  }
  // A signature has one SignedInfo and one value: with a second one beside them, what the value
  // covers and what a reader takes could differ.
  if (ChildrenNamed(signatureNode, p + "SignedInfo") != 1 ||
      ChildrenNamed(signatureNode, p + "SignatureValue") != 1) {
    return kValueRepeatedElement;
  }
  // SignedInfo is signed in the canonical form its CanonicalizationMethod names: inclusive
  // Canonical XML takes every declaration in scope, exclusive only those its names use.
  const xercesc::DOMNode* methodElement = CanonicalizationMethodOf(signedInfo);
  const auto* methodAlgorithm =
      methodElement == nullptr
          ? nullptr
          : CanonicalizationOfUri(kz4::xml::FromXml(
                static_cast<const xercesc::DOMElement*>(methodElement)
                    ->getAttribute(kz4::xml::ToXml("Algorithm").c_str())));
  if (methodAlgorithm == nullptr) {
    return kValueUnsupportedAlgorithm;
  }
  std::string text;
  if (!CanonicalNodeText(signedInfo, *methodAlgorithm, InclusivePrefixesOf(methodElement),
                         text)) {
    return kValueCanonicalFailed;
  }
  if (text.empty()) {
    return kValueEmptySignedInfo;
  }
  // The engine's marks put back.
  PutCanonicalMarksBack(replacementList, text);
  if (text.empty()) {
    return kValueCanonicalFailed;
  }
  // Its whole text: a comment inside does not cut the value short.
  const std::string valueText = SignedTextOf(view.findNode((p + "SignatureValue").c_str(), 0));
  if (valueText.empty()) {
    return kValueNoSignatureValue;
  }
  const std::vector<unsigned char> value = Base64TextToBytes(valueText);
  if (value.empty()) {
    return kValueUndecodable;
  }
  // XML-DSig carries the RSA value most significant byte first, which is the order OpenSSL
  // takes: unlike CryptoAPI, which wants it reversed, the bytes are used as they stand.
  if (certificate.size() > INT_MAX || text.size() > INT_MAX || value.size() > INT_MAX) {
    return kValueHashFailed;
  }
  return VerifyRsaSignature(certificate.data(), static_cast<int32_t>(certificate.size()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int32_t>(text.size()), value.data(),
                            static_cast<int32_t>(value.size()), hashType);
}

int32_t KZ4XMLSignature::VerifyRsaSignature(const unsigned char* certificate,
                                            int32_t certificateLength, const unsigned char* data,
                                            int32_t dataLength, const unsigned char* signature,
                                            int32_t signatureLength, int32_t hashType) {
  const kz4::openssl::X509Ptr x509(
      certificate == nullptr || certificateLength <= 0
          ? nullptr
          : kz4::certstore::CertificateDecoder::Decode(
                {certificate, static_cast<size_t>(certificateLength)})
                .certificate);
  if (!x509) {
    ERR_clear_error();
    return kValueBadCertificate;
  }
  const kz4::openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
  if (!context) {
    return kValueNoVerifyContext;
  }
  // An RSA key only: the SignatureMethods read here are all RSA ones.
  EVP_PKEY* key = X509_get0_pubkey(x509.get());
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    ERR_clear_error();
    return kValueNoPublicKey;
  }
  const EVP_MD* digest = MessageDigestOf(hashType);
  if (digest == nullptr ||
      EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) != 1) {
    ERR_clear_error();
    return kValueHashUnavailable;
  }
  if (dataLength < 0 || (dataLength > 0 && data == nullptr) ||
      EVP_DigestVerifyUpdate(context.get(), data, static_cast<size_t>(dataLength)) != 1) {
    ERR_clear_error();
    return kValueHashFailed;
  }
  const int verified =
      signature == nullptr || signatureLength <= 0
          ? 0
          : EVP_DigestVerifyFinal(context.get(), signature, static_cast<size_t>(signatureLength));
  ERR_clear_error();
  return verified == 1 ? kValueVerified : kValueNotVerified;
}
