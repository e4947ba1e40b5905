// Reading a stored time-stamp token strictly and checking it: its CMS signature with its own
// signer's certificate, and its imprint over the signature value.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>

#include "ArchiveTokenIndex.h"
#include "KZ4XMLObject.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"
#include "OpenSslProtocolOwned.h"
#include "TimeStampSteps.h"
#include "TimeStampTokenChecks.h"
#include "XmlText.h"
#include "XmlUris.h"
#include "document/ArchivedProperties.h"
#include "common/Base64Text.h"
#include "document/CanonicalNodeText.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "verification/VerificationSteps.h"

namespace kz4::xades::timestamp {

namespace {

using kz4::openssl::CmsContentInfoPtr;
using kz4::openssl::Owned;
using kz4::openssl::TsTstInfoPtr;
using kz4::openssl::X509Ptr;
using EssSigningCertPtr = Owned<ESS_SIGNING_CERT, ESS_SIGNING_CERT_free>;
using EssSigningCertV2Ptr = Owned<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>;

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with "=" only as the final padding; whitespace already removed.
bool IsStrictBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) {
    return false;
  }
  const size_t padding = text.size() - text.find_last_not_of('=') - 1;
  if (padding > 2) {
    return false;
  }
  return text.find_first_not_of(kBase64Alphabet) >= text.size() - padding;
}

// The DER of a SigningCertificate or SigningCertificateV2 attribute value (a SEQUENCE whose first
// member is the SEQUENCE OF ESSCertID) cut down to its first ESSCertID, the one that names the
// signer; empty when it does not read so or the list is empty.
std::vector<unsigned char> FirstCertIdOnly(const ASN1_STRING* attribute) {
  const unsigned char* p = ASN1_STRING_get0_data(attribute);
  const unsigned char* const end = p + ASN1_STRING_length(attribute);
  // Header of one definite-length universal SEQUENCE at p; its content starts at p afterwards.
  const auto sequence = [&p, end](long& length) {
    int tag = 0;
    int tagClass = 0;
    const int read = ASN1_get_object(&p, &length, &tag, &tagClass, end - p);
    return (read & 0x80) == 0 && (read & V_ASN1_CONSTRUCTED) != 0 && tag == V_ASN1_SEQUENCE &&
           tagClass == V_ASN1_UNIVERSAL && length <= end - p;
  };
  long length = 0;
  if (!sequence(length) || !sequence(length) || length == 0) {
    return {};
  }
  const unsigned char* const first = p;
  long firstLength = 0;
  if (!sequence(firstLength)) {
    return {};
  }
  const int idSize = static_cast<int>(p - first + firstLength);
  const int listSize = ASN1_object_size(1, idSize, V_ASN1_SEQUENCE);
  std::vector<unsigned char> der(
      static_cast<size_t>(ASN1_object_size(1, listSize, V_ASN1_SEQUENCE)));
  unsigned char* out = der.data();
  ASN1_put_object(&out, 1, listSize, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  ASN1_put_object(&out, 1, idSize, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
  std::copy(first, first + idSize, out);
  return der;
}

// The ESS signing-certificate attributes of the signer, when present, must name its certificate
// by their first ESSCertID (RFC 2634, 5.4; RFC 5035, 5.4): the further ones may name
// certificates the token does not carry, attribute certificates among them, and are not
// required.
bool EssCertificateMatches(CMS_SignerInfo* signer, X509* certificate) {
  const auto firstCertId = [signer](int nid) -> std::optional<std::vector<unsigned char>> {
    const auto* attribute = static_cast<const ASN1_STRING*>(
        CMS_signed_get0_data_by_OBJ(signer, OBJ_nid2obj(nid), -3, V_ASN1_SEQUENCE));
    if (attribute == nullptr) {
      return std::nullopt;
    }
    return FirstCertIdOnly(attribute);
  };
  const std::optional<std::vector<unsigned char>> v1 =
      firstCertId(NID_id_smime_aa_signingCertificate);
  const std::optional<std::vector<unsigned char>> v2 =
      firstCertId(NID_id_smime_aa_signingCertificateV2);
  if (!v1 && !v2) {
    return true;
  }
  EssSigningCertPtr ss;
  EssSigningCertV2Ptr ssv2;
  if (v1) {
    ss = kz4::openssl::DecodeWholeDer<ESS_SIGNING_CERT, ESS_SIGNING_CERT_free>(
        d2i_ESS_SIGNING_CERT, v1->data(), v1->size());
    if (!ss) {
      return false;
    }
  }
  if (v2) {
    ssv2 = kz4::openssl::DecodeWholeDer<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>(
        d2i_ESS_SIGNING_CERT_V2, v2->data(), v2->size());
    if (!ssv2) {
      return false;
    }
  }
  // The signer alone: the one ESSCertID left is compared with the first certificate of the list.
  const kz4::openssl::X509BorrowedStackPtr chain(sk_X509_new_null());
  return chain && sk_X509_push(chain.get(), certificate) > 0 &&
         OSSL_ESS_check_signing_certs(ss.get(), ssv2.get(), chain.get(), 0) > 0;
}

// The signer's whole ESS lists, decoded once; either is null when the token has none.
struct EssLists {
  EssSigningCertPtr v1;
  EssSigningCertV2Ptr v2;
};

EssLists WholeEssLists(CMS_SignerInfo* signer) {
  const auto attribute = [signer](int nid) {
    return static_cast<const ASN1_STRING*>(
        CMS_signed_get0_data_by_OBJ(signer, OBJ_nid2obj(nid), -3, V_ASN1_SEQUENCE));
  };
  EssLists lists;
  if (const ASN1_STRING* v1 = attribute(NID_id_smime_aa_signingCertificate)) {
    lists.v1 = kz4::openssl::DecodeWholeDer<ESS_SIGNING_CERT, ESS_SIGNING_CERT_free>(
        d2i_ESS_SIGNING_CERT, ASN1_STRING_get0_data(v1),
        static_cast<size_t>(ASN1_STRING_length(v1)));
  }
  if (const ASN1_STRING* v2 = attribute(NID_id_smime_aa_signingCertificateV2)) {
    lists.v2 = kz4::openssl::DecodeWholeDer<ESS_SIGNING_CERT_V2, ESS_SIGNING_CERT_V2_free>(
        d2i_ESS_SIGNING_CERT_V2, ASN1_STRING_get0_data(v2),
        static_cast<size_t>(ASN1_STRING_length(v2)));
  }
  return lists;
}

// Whether the lists name the carried certificate (by digest and, where an entry has one, issuer
// and serial) beside the signer's: with two certificates OpenSSL's check wants the second listed.
bool EssListsName(const EssLists& lists, X509* certificate, X509* carried) {
  if (!lists.v1 && !lists.v2) {
    return false;
  }
  const kz4::openssl::X509BorrowedStackPtr pair(sk_X509_new_null());
  return pair && sk_X509_push(pair.get(), certificate) > 0 &&
         sk_X509_push(pair.get(), carried) > 0 &&
         OSSL_ESS_check_signing_certs(lists.v1.get(), lists.v2.get(), pair.get(), 0) > 0;
}

// The certificates a token carries beside its signer's are not signed by the token, so an
// edited one would pass unseen. Each must be named by the signer's ESS lists or, where the token
// also carries its issuer, bear that issuer's signature; one whose issuer the token does not
// carry is left to the chain check of the authority's certificate.
bool CarriedCertificatesUnedited(CMS_ContentInfo* cms, CMS_SignerInfo* signer, X509* certificate) {
  const kz4::openssl::X509StackPtr carried(CMS_get1_certs(cms));
  const EssLists lists = WholeEssLists(signer);
  for (int i = 0; i < sk_X509_num(carried.get()); ++i) {
    X509* other = sk_X509_value(carried.get(), i);
    if (X509_cmp(other, certificate) == 0 || EssListsName(lists, certificate, other)) {
      continue;
    }
    for (int j = 0; j < sk_X509_num(carried.get()); ++j) {
      X509* issuer = sk_X509_value(carried.get(), j);
      if (X509_check_issued(issuer, other) == X509_V_OK &&
          X509_verify(other, X509_get0_pubkey(issuer)) != 1) {
        return false;
      }
    }
  }
  return true;
}

// The certificates the token carries beside its signer's, DER.
std::vector<std::vector<unsigned char>> OtherCertificates(CMS_ContentInfo* cms, X509* signer) {
  std::vector<std::vector<unsigned char>> others;
  const kz4::openssl::X509StackPtr carried(CMS_get1_certs(cms));
  for (int i = 0; i < sk_X509_num(carried.get()); ++i) {
    X509* other = sk_X509_value(carried.get(), i);
    if (X509_cmp(other, signer) != 0) {
      if (auto der = kz4::openssl::DerBytes(i2d_X509, other)) {
        others.push_back(std::move(*der));
      }
    }
  }
  return others;
}

// The element's character data as its canonical form holds it: every text and CDATA child in
// order. A comment between two pieces of the value does not cut the value short.
std::string CharacterContent(const xercesc::DOMNode* element) {
  std::string text;
  for (const xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() == xercesc::DOMNode::TEXT_NODE ||
        child->getNodeType() == xercesc::DOMNode::CDATA_SECTION_NODE) {
      text += kz4::xml::FromXml(child->getNodeValue());
    }
  }
  return text;
}

// The signature's SignatureValue child the stamps are checked against; null when missing or
// when a second element the lookup takes for it would let a stamp cover a decoy in front of
// the value the signature is verified with.
const xercesc::DOMNode* SoleSignatureValue(xercesc::DOMNode* signature,
                                           const std::string& dsPrefix) {
  KZ4XMLObject below;
  below.setDoc(signature);
  const std::string name = PrefixWithColon(dsPrefix) + "SignatureValue";
  const xercesc::DOMNode* value = below.findNode(name.c_str(), 0);
  return value == nullptr || below.findNode(name.c_str(), 1) != nullptr ? nullptr : value;
}

}  // namespace

std::vector<xercesc::DOMNode*> StoredTokenElements(xercesc::DOMNode* qualifyingProperties,
                                                   int32_t index) {
  std::vector<xercesc::DOMNode*> found;
  if (qualifyingProperties == nullptr) {
    return found;
  }
  const auto along = [&](std::string_view container) {
    return ElementsAlong(qualifyingProperties, kz4::uri::kXades132,
                         {"UnsignedProperties", "UnsignedSignatureProperties", container});
  };
  const auto tokensOf = [](xercesc::DOMNode* container) {
    return ElementsAlong(container, kz4::uri::kXades132, {"EncapsulatedTimeStamp"});
  };
  if (index >= 0) {
    return ArchiveTokenIndex(qualifyingProperties).At(index);
  }
  // Every signature time stamp counts, and every token in each: one that does not hold makes
  // the signature's stamps fail. One walk for all of them: a signature may hold a great many.
  for (xercesc::DOMNode* container : along("SignatureTimeStamp")) {
    const std::vector<xercesc::DOMNode*> tokens = tokensOf(container);
    if (tokens.empty()) {
      found.push_back(nullptr);
    }
    found.insert(found.end(), tokens.begin(), tokens.end());
  }
  return found;
}

bool HoldsXades141(const xercesc::DOMNode* qualifyingProperties, std::string_view localName) {
  for (const xercesc::DOMNode* signatureProperties :
       ElementsAlong(qualifyingProperties, kz4::uri::kXades132,
                     {"UnsignedProperties", "UnsignedSignatureProperties"})) {
    if (FirstChildNamed(signatureProperties, kz4::uri::kXades141, localName) != nullptr) {
      return true;
    }
  }
  return false;
}

bool IsArchiveTimeStamp(const xercesc::DOMNode* node) { return IsArchiveTimeStampElement(node); }

std::string Xades141Text(const std::string& localName) {
  return "XAdES 1.4.1 " + localName + " (" + kz4::uri::kXades141 + ") - " +
         verification::kUnsupportedText +
         ": not judged; the engine reads the XAdES 1.3.2 archive time stamps and validation "
         "values only";
}

std::vector<unsigned char> StoredTokenBytes(const xercesc::DOMNode* encapsulated) {
  if (encapsulated == nullptr) {
    return {};
  }
  std::string text;
  for (const xercesc::DOMNode* child = encapsulated->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() != xercesc::DOMNode::TEXT_NODE) {
      return {};
    }
    text += kz4::xml::FromXml(child->getNodeValue());
  }
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  if (!IsStrictBase64(text)) {
    return {};
  }
  std::vector<unsigned char> bytes = Base64TextToBytes(text);
  const unsigned char* p = bytes.data();
  const CmsContentInfoPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())));
  ERR_clear_error();
  if (!cms || p != bytes.data() + bytes.size()) {
    return {};
  }
  return bytes;
}

size_t TokenSignerCount(const std::vector<unsigned char>& token) {
  const unsigned char* p = token.data();
  const CmsContentInfoPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(token.size())));
  STACK_OF(CMS_SignerInfo)* signers = cms ? CMS_get0_SignerInfos(cms.get()) : nullptr;
  ERR_clear_error();
  const int count = signers == nullptr ? 0 : sk_CMS_SignerInfo_num(signers);
  return count < 0 ? 0 : static_cast<size_t>(count);
}

std::optional<VerifiedToken> VerifyTokenSignature(const std::vector<unsigned char>& token,
                                                  TokenCheckFailure& failure) {
  failure = TokenCheckFailure::kSignatureInvalid;
  const unsigned char* p = token.data();
  const CmsContentInfoPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(token.size())));
  STACK_OF(CMS_SignerInfo)* signers = cms ? CMS_get0_SignerInfos(cms.get()) : nullptr;
  if (sk_CMS_SignerInfo_num(signers) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  VerifiedToken verified;
  verified.signerCertificate = TimeStampSignerCertificate(token);
  p = verified.signerCertificate.data();
  const X509Ptr certificate(
      d2i_X509(nullptr, &p, static_cast<long>(verified.signerCertificate.size())));
  const bool signatureValid = signer != nullptr && certificate &&
                              CMS_verify(cms.get(), nullptr, nullptr, nullptr, nullptr,
                                         CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1 &&
                              EssCertificateMatches(signer, certificate.get()) &&
                              CarriedCertificatesUnedited(cms.get(), signer, certificate.get());
  ERR_clear_error();
  if (!signatureValid) {
    return std::nullopt;
  }
  verified.otherCertificates = OtherCertificates(cms.get(), certificate.get());
  failure = TokenCheckFailure::kContentUnreadable;
  ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
  if (content == nullptr || *content == nullptr ||
      OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_id_smime_ct_TSTInfo) {
    return std::nullopt;
  }
  p = ASN1_STRING_get0_data(*content);
  const TsTstInfoPtr info(d2i_TS_TST_INFO(nullptr, &p, ASN1_STRING_length(*content)));
  std::tm genTime{};
  const bool timeRead = info && ASN1_TIME_to_tm(TS_TST_INFO_get_time(info.get()), &genTime) == 1;
  ERR_clear_error();
  if (!timeRead) {
    return std::nullopt;
  }
  verified.genTime = ::timegm(&genTime);
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
  verified.imprintNid = OBJ_obj2nid(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
  verified.imprint.assign(ASN1_STRING_get0_data(message),
                          ASN1_STRING_get0_data(message) + ASN1_STRING_length(message));
  return verified;
}

std::vector<std::string> StampableSignatureValueTexts(xercesc::DOMNode* signature,
                                                      const std::string& dsPrefix) {
  std::vector<std::string> texts;
  const std::string prefix = PrefixWithoutColon(dsPrefix);
  const std::string name = prefix.empty() ? "SignatureValue" : prefix + ":SignatureValue";
  const xercesc::DOMNode* value = SoleSignatureValue(signature, dsPrefix);
  if (value == nullptr) {
    return texts;
  }
  const std::string stamped = StampedSignatureValueText(signature, dsPrefix);
  if (stamped.empty()) {
    return texts;
  }
  texts.push_back(stamped);
  // Without its first Id attribute: from the blank before Id=" to the value's closing quote.
  const size_t blank = stamped.find(" Id=\"");
  const size_t close = blank == std::string::npos ? blank : stamped.find('"', blank + 5);
  if (blank != std::string::npos && blank > 0 && close != std::string::npos) {
    texts.push_back(stamped.substr(0, blank) + stamped.substr(close + 1));
  }
  // The bare element with only the XML-DSig declaration around the whole value.
  const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  texts.push_back("<" + name + " " + attribute + "=\"" + kz4::uri::kXmlDsig + "\">" +
                  CharacterContent(value) + "</" + name + ">");
  return texts;
}

SignatureTimeStampCover SignatureTimeStampTexts(xercesc::DOMNode* signature,
                                                const std::string& dsPrefix,
                                                const xercesc::DOMNode* container) {
  const StampCanonicalization named = CanonicalizationNamedBy(container);
  if (!named.named) {
    return {StampableSignatureValueTexts(signature, dsPrefix), {}, false};
  }
  // The method the stamp names is the only form it can be over: an unknown one is never
  // replaced by another.
  if (named.method == nullptr) {
    return {{}, named.algorithm, true};
  }
  SignatureTimeStampCover cover;
  const xercesc::DOMNode* value = SoleSignatureValue(signature, dsPrefix);
  std::string text;
  if (value != nullptr && CanonicalNodeText(value, *named.method, named.inclusivePrefixes, text)) {
    cover.texts.push_back(text);
  }
  return cover;
}

const EVP_MD* ImprintHashOf(const VerifiedToken& token) {
  const EVP_MD* hash = nullptr;
  switch (token.imprintNid) {
    case NID_sha1:
      hash = EVP_sha1();
      break;
    case NID_sha256:
      hash = EVP_sha256();
      break;
    case NID_sha512:
      hash = EVP_sha512();
      break;
    default:
      return nullptr;
  }
  return token.imprint.size() == static_cast<size_t>(EVP_MD_get_size(hash)) ? hash : nullptr;
}

bool ImprintMatchesOneOf(const VerifiedToken& token, const std::vector<std::string>& texts) {
  const EVP_MD* hash = ImprintHashOf(token);
  if (hash == nullptr) {
    return false;
  }
  for (const std::string& text : texts) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, hash, nullptr) == 1 &&
        std::equal(token.imprint.begin(), token.imprint.end(), digest, digest + length)) {
      return true;
    }
  }
  return false;
}

}  // namespace kz4::xades::timestamp
