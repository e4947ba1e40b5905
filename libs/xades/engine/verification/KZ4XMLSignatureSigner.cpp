// Which certificate of a signature's KeyInfo is the signer's. One rule for every reader, the
// value check included, so that the certificate whose key verified the signature value is the one
// every getter reports: the certificates of KeyInfo's X509Data; of several, the one that the
// covered SigningCertificate names, else the one that issued none of the others.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <string>
#include <vector>
#include <xercesc/dom/DOMNode.hpp>

#include "common/Base64Text.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "OpenSslOwned.h"

using xercesc::DOMNode;

namespace {

struct Candidate {
  std::vector<unsigned char> der;
  kz4::openssl::X509Ptr x509;
};

// Whether issuer issued subject: the names and key identifiers chain and issuer's key verifies
// subject's signature. A certificate never counts as issuing itself.
bool Issued(X509* issuer, X509* subject) {
  if (issuer == subject || X509_cmp(issuer, subject) == 0 ||
      X509_check_issued(issuer, subject) != X509_V_OK) {
    return false;
  }
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  return key != nullptr && X509_verify(subject, key) == 1;
}

// Of the chosen candidates, the single one that issued no candidate; null when none or several.
const Candidate* SingleLeaf(const std::vector<const Candidate*>& chosen,
                            const std::vector<Candidate>& all) {
  const Candidate* leaf = nullptr;
  for (const Candidate* candidate : chosen) {
    const bool issuedOther = std::any_of(all.begin(), all.end(), [&](const Candidate& other) {
      return Issued(candidate->x509.get(), other.x509.get());
    });
    if (issuedOther) {
      continue;
    }
    if (leaf != nullptr) {
      return nullptr;
    }
    leaf = candidate;
  }
  return leaf;
}

// The signer's certificate among KeyInfo's X509Data certificates, by the rule above.
int32_t ChosenX509Certificate(const DOMNode* signature, const std::string& dsPrefix,
                              KZ4XMLObject& view, std::vector<unsigned char>& certificateOut) {
  const std::string p = dsPrefix.empty() ? std::string() : dsPrefix + ":";
  // Only X509Data certificates are candidates: an X509Certificate anywhere else in KeyInfo is no
  // part of it.
  const std::string path = p + "KeyInfo/" + p + "X509Data/" + p + "X509Certificate";
  std::vector<std::vector<unsigned char>> texts;
  for (int index = 0; view.findNode(path.c_str(), index) != nullptr; ++index) {
    // Its whole text: a comment inside does not cut the certificate short.
    const std::string text = SignedTextOf(view.findNode(path.c_str(), index));
    if (text.empty()) {
      continue;
    }
    std::vector<unsigned char> der = Base64TextToBytes(text);
    if (std::find(texts.begin(), texts.end(), der) == texts.end()) {
      texts.push_back(std::move(der));
    }
  }
  if (texts.empty()) {
    return kValueNoCertificate;
  }
  if (texts.size() == 1) {
    certificateOut = std::move(texts.front());
    return 0;
  }

  std::vector<Candidate> all;
  for (std::vector<unsigned char>& der : texts) {
    const unsigned char* cursor = der.data();
    kz4::openssl::X509Ptr x509(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!x509) {
      ERR_clear_error();
      return kValueSignerAmbiguous;  // a candidate that cannot be judged
    }
    all.push_back({std::move(der), std::move(x509)});
  }
  std::vector<const Candidate*> named;
  const DOMNode* signedProperties = KZ4XMLSignature::CoveredSignedProperties(signature, dsPrefix);
  if (signedProperties != nullptr) {
    for (const Candidate& candidate : all) {
      if (MatchSigningCertificate(signedProperties, candidate.der) ==
          SigningCertificateMatch::kNamed) {
        named.push_back(&candidate);
      }
    }
  }
  std::vector<const Candidate*> chosen = named;
  if (chosen.empty()) {
    for (const Candidate& candidate : all) {
      chosen.push_back(&candidate);
    }
  }
  const Candidate* signer = chosen.size() == 1 ? chosen.front() : SingleLeaf(chosen, all);
  ERR_clear_error();
  if (signer == nullptr) {
    return kValueSignerAmbiguous;
  }
  certificateOut = signer->der;
  return 0;
}

// A big number from an RSAKeyValue part (base64 of its big-endian octets); null when missing.
BIGNUM* KeyValueNumber(KZ4XMLObject& keyValue, const std::string& path) {
  const std::vector<unsigned char> octets = Base64TextToBytes(SignedTextOf(keyValue.findNode(path.c_str(), 0)));
  return octets.empty() ? nullptr : BN_bin2bn(octets.data(), static_cast<int>(octets.size()), nullptr);
}

// Whether one KeyValue element gives exactly the RSA key (modulus, exponent).
bool KeyValueGivesKey(const DOMNode* keyValueNode, const std::string& p, const BIGNUM* modulus,
                      const BIGNUM* exponent) {
  KZ4XMLObject keyValue;
  keyValue.setDoc(const_cast<DOMNode*>(keyValueNode));
  const std::string rsa = p + "RSAKeyValue/" + p;
  BIGNUM* givenModulus = KeyValueNumber(keyValue, rsa + "Modulus");
  BIGNUM* givenExponent = KeyValueNumber(keyValue, rsa + "Exponent");
  const bool same = givenModulus != nullptr && givenExponent != nullptr &&
                    BN_cmp(givenModulus, modulus) == 0 && BN_cmp(givenExponent, exponent) == 0;
  BN_free(givenModulus);
  BN_free(givenExponent);
  return same;
}

// Whether every KeyValue of KeyInfo gives the certificate's own key. A KeyValue of another key,
// or of another kind, names another signer than the certificate whose key checks the value, and
// a verifier that takes the first key it meets would judge by it.
bool KeyValuesGiveTheCertificatesKey(KZ4XMLObject& view, const std::string& p,
                                     const std::vector<unsigned char>& certificate) {
  const std::string path = p + "KeyInfo/" + p + "KeyValue";
  if (view.findNode(path.c_str(), 0) == nullptr) {
    return true;
  }
  const unsigned char* cursor = certificate.data();
  kz4::openssl::X509Ptr x509(d2i_X509(nullptr, &cursor, static_cast<long>(certificate.size())));
  EVP_PKEY* key = x509 ? X509_get0_pubkey(x509.get()) : nullptr;
  BIGNUM* modulus = nullptr;
  BIGNUM* exponent = nullptr;
  bool same = key != nullptr && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &modulus) == 1 &&
              EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent) == 1;
  for (int index = 0; same && view.findNode(path.c_str(), index) != nullptr; ++index) {
    same = KeyValueGivesKey(view.findNode(path.c_str(), index), p, modulus, exponent);
  }
  BN_free(modulus);
  BN_free(exponent);
  ERR_clear_error();
  return same;
}

}  // namespace

int32_t KZ4XMLSignature::SignerCertificateOf(const DOMNode* signature, const std::string& dsPrefix,
                                             std::vector<unsigned char>& certificateOut) {
  if (signature == nullptr) {
    return kValueNoSignature;
  }
  const std::string p = dsPrefix.empty() ? std::string() : dsPrefix + ":";
  KZ4XMLObject view;
  view.setDoc(const_cast<DOMNode*>(signature));
  // Two KeyInfo elements would let each reader take its own.
  if (view.findNode((p + "KeyInfo").c_str(), 1) != nullptr) {
    return kValueSignerAmbiguous;
  }
  const int32_t chosen = ChosenX509Certificate(signature, dsPrefix, view, certificateOut);
  if (chosen != 0) {
    return chosen;
  }
  if (!KeyValuesGiveTheCertificatesKey(view, p, certificateOut)) {
    certificateOut.clear();
    return kValueSignerAmbiguous;
  }
  return 0;
}

int32_t KZ4XMLSignature::GetSignerCertificate(std::vector<unsigned char>& certificateOut) {
  if (document == nullptr || signatureNode == nullptr) {
    return kValueNoSignature;
  }
  return SignerCertificateOf(signatureNode, dsPrefix, certificateOut);
}
