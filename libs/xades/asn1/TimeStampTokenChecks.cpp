/*
 * Compares a time-stamp token with the request it answers and finds its signer's certificate. Both
 * entry points decode the token as CMS through OpenSSL. The match compares imprint and nonce
 * before verifying the signature. The signer lookup also walks the token with the ASN.1 parser,
 * because it returns the certificate as a slice of the token's own bytes rather than a new
 * encoding.
 */
#include "TimeStampTokenChecks.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/ts.h>

#include <vector>

#include "Asn1Node.h"
#include "OpenSslProtocolOwned.h"

using kz4::openssl::CmsContentInfoPtr;
using kz4::openssl::TsRequestPtr;
using kz4::openssl::TsTstInfoPtr;
using kz4::openssl::X509Ptr;

namespace {

// The class bits of a context-specific tag, left in their place in the identifier octet: 0xA0 &
// 0xC0 = 0x80.
constexpr uint32_t kContextClass = 0x80;

CmsContentInfoPtr ParseCms(const std::vector<unsigned char>& der) {
  // The d2i functions advance the pointer they are given, so a local copy is passed.
  const unsigned char* p = der.data();
  return CmsContentInfoPtr(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
}

// The TSTInfo the token's CMS signed data carries. Read through the CMS structure, which takes
// every certificate choice (attribute certificates too), where PKCS#7 takes certificates only.
TsTstInfoPtr TokenInfo(CMS_ContentInfo* cms) {
  ASN1_OCTET_STRING** content = CMS_get0_content(cms);
  // The inner pointer is null when the content is detached. The content type is compared before
  // decoding, so other signed content is not read as a TSTInfo.
  if (content == nullptr || *content == nullptr ||
      OBJ_obj2nid(CMS_get0_eContentType(cms)) != NID_id_smime_ct_TSTInfo) {
    return nullptr;
  }
  const unsigned char* p = ASN1_STRING_get0_data(*content);
  return TsTstInfoPtr(d2i_TS_TST_INFO(nullptr, &p, ASN1_STRING_length(*content)));
}

bool ImprintAndNonceMatch(const std::vector<unsigned char>& request, CMS_ContentInfo* cms) {
  const unsigned char* p = request.data();
  const TsRequestPtr req(d2i_TS_REQ(nullptr, &p, static_cast<long>(request.size())));
  if (!req) {
    return false;
  }
  const TsTstInfoPtr info = TokenInfo(cms);
  if (!info) {
    return false;
  }
  TS_MSG_IMPRINT* asked = TS_REQ_get_msg_imprint(req.get());
  TS_MSG_IMPRINT* given = TS_TST_INFO_get_msg_imprint(info.get());
  const ASN1_INTEGER* askedNonce = TS_REQ_get_nonce(req.get());
  const ASN1_INTEGER* givenNonce = TS_TST_INFO_get_nonce(info.get());
  // A nonce is required on both sides, so a request sent without one never matches. The null tests
  // must stay ahead of the comparisons, which dereference these pointers; each comparison returns
  // 0 for equal.
  return asked != nullptr && given != nullptr && askedNonce != nullptr && givenNonce != nullptr &&
         X509_ALGOR_cmp(TS_MSG_IMPRINT_get_algo(asked), TS_MSG_IMPRINT_get_algo(given)) == 0 &&
         ASN1_STRING_cmp(TS_MSG_IMPRINT_get_msg(asked), TS_MSG_IMPRINT_get_msg(given)) == 0 &&
         ASN1_INTEGER_cmp(askedNonce, givenNonce) == 0;
}

// The certificates [0] of the token's SignedData, each as it stands in the token's bytes.
std::vector<std::vector<unsigned char>> CarriedCertificates(
    const std::vector<unsigned char>& token) {
  std::vector<std::vector<unsigned char>> certificates;
  Asn1Node root;
  // ContentInfo holds the type identifier, then an explicit [0] wrapper whose first child is the
  // SignedData, hence Children()[1] and its Children()[0].
  if (Asn1ParseDer(root, token) < 0 || root.Children().size() < 2 ||
      root.Children()[1]->Children().empty()) {
    return certificates;
  }
  const Asn1Node& signedData = *root.Children()[1]->Children()[0];
  for (const auto& member : signedData.Children()) {
    // The class is tested along with the number, and the CRLs, tagged [1], are passed over.
    if (member->TagClass() != kContextClass || member->TagNumber() != 0) {
      continue;
    }
    for (const auto& certificate : member->Children()) {
      const auto begin = token.begin() + static_cast<std::ptrdiff_t>(certificate->Offset());
      certificates.emplace_back(begin, begin + certificate->Consumed());
    }
  }
  return certificates;
}

}  // namespace

bool TimeStampTokenMatches(const std::vector<unsigned char>& request,
                           const std::vector<unsigned char>& token) {
  const CmsContentInfoPtr cms = ParseCms(token);
  // With CMS_NO_SIGNER_CERT_VERIFY no certificate chain is built: true means the signature fits
  // the certificate, not that its issuer was judged. CMS_BINARY keeps the content from being
  // translated as text.
  const bool matches = cms && ImprintAndNonceMatch(request, cms.get()) &&
                       CMS_verify(cms.get(), nullptr, nullptr, nullptr, nullptr,
                                  CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
  ERR_clear_error();
  return matches;
}

std::vector<unsigned char> TimeStampSignerCertificate(const std::vector<unsigned char>& token) {
  const CmsContentInfoPtr cms = ParseCms(token);
  STACK_OF(CMS_SignerInfo)* signers = cms ? CMS_get0_SignerInfos(cms.get()) : nullptr;
  // OpenSSL returns null for a null stack or an index out of range, so the one test below covers
  // an undecodable token and one without signers.
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
  if (signer == nullptr) {
    ERR_clear_error();
    return {};
  }
  for (const std::vector<unsigned char>& der : CarriedCertificates(token)) {
    const unsigned char* p = der.data();
    const X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // An entry that does not decode as X.509, such as an attribute certificate, is skipped. The
    // comparison uses the identifier in the signer info and gives 0 on a match.
    if (certificate && CMS_SignerInfo_cert_cmp(signer, certificate.get()) == 0) {
      return der;
    }
  }
  ERR_clear_error();
  return {};
}
