#include "OcspAnswerCheck.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "CarriedOcspSigner.h"
#include "LibrarySettings.h"
#include "OpenSslProtocolOwned.h"

using kz4::openssl::OcspBasicResponsePtr;
using kz4::openssl::OcspCertIdPtr;
using kz4::openssl::OcspRequestPtr;
using kz4::openssl::OcspResponsePtr;
using kz4::openssl::X509Ptr;

namespace {

X509Ptr ParseCertificate(const std::vector<unsigned char>& der) {
  return kz4::openssl::DecodeWholeDer<X509, X509_free>(d2i_X509, der.data(), der.size());
}

// The issuer's own key or a responder the issuer authorised, judged as a carried answer's signer
// is: one judge of responders for answers fetched and carried.
bool SignerTaken(const std::vector<unsigned char>& answer,
                 const std::vector<unsigned char>& issuerDer, const OcspResponderEvidence& atHand) {
  const CarriedOcspSigner signer =
      CarriedOcspSignerOf(answer, issuerDer, atHand.certificates, atHand.crls);
  return signer == CarriedOcspSigner::kIssuer || signer == CarriedOcspSigner::kDelegated;
}

// Whether the entry's CertID names the certificate the request's CertID names: by the request's
// own hash algorithm, or by the one the entry was written with (the issuer's name and key hashed
// again, the serial number the same).
bool NamesRequested(const OCSP_SINGLERESP* single, OCSP_CERTID* requested, X509* issuer) {
  const OCSP_CERTID* entry = OCSP_SINGLERESP_get0_id(single);
  if (OCSP_id_cmp(requested, entry) == 0) {
    return true;
  }
  ASN1_OBJECT* entryHash = nullptr;
  ASN1_INTEGER* serial = nullptr;
  if (OCSP_id_get0_info(nullptr, &entryHash, nullptr, nullptr, const_cast<OCSP_CERTID*>(entry)) !=
          1 ||
      OCSP_id_get0_info(nullptr, nullptr, nullptr, &serial, requested) != 1) {
    return false;
  }
  const EVP_MD* digest = EVP_get_digestbyobj(entryHash);
  const OcspCertIdPtr rewritten(digest == nullptr ? nullptr
                                                  : OCSP_cert_id_new(digest,
                                                                     X509_get_subject_name(issuer),
                                                                     X509_get0_pubkey_bitstr(issuer),
                                                                     serial));
  return rewritten && OCSP_id_cmp(rewritten.get(), entry) == 0;
}

// The status of one entry: good, revoked or unknown while it lies inside its validity window,
// with the revocation's time and reason; nothing otherwise.
std::optional<OcspAnswerWord> EntryWord(OCSP_SINGLERESP* single) {
  ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
  ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
  ASN1_GENERALIZEDTIME* revokedAt = nullptr;
  int reason = -1;
  const int named = OCSP_single_get0_status(single, &reason, &revokedAt, &thisUpdate, &nextUpdate);
  // With a nextUpdate the responder vouches up to that time; without one only its age counts.
  const long maxAge = nextUpdate != nullptr ? -1 : static_cast<long>(OcspMaxAgeSeconds());
  if (named < V_OCSP_CERTSTATUS_GOOD || named > V_OCSP_CERTSTATUS_UNKNOWN ||
      OCSP_check_validity(thisUpdate, nextUpdate, kOcspClockSkewSeconds, maxAge) != 1) {
    return std::nullopt;
  }
  OcspAnswerWord word{named, std::nullopt, reason};
  struct tm parts {};
  if (named == V_OCSP_CERTSTATUS_REVOKED && revokedAt != nullptr &&
      ASN1_TIME_to_tm(revokedAt, &parts) == 1) {
    word.revokedAt = static_cast<std::int64_t>(timegm(&parts));
  }
  return word;
}

bool SameWord(const OcspAnswerWord& a, const OcspAnswerWord& b) {
  return a.status == b.status && a.revokedAt == b.revokedAt && a.reason == b.reason;
}

}  // namespace

uint64_t OcspMaxAgeSeconds() {
  const std::optional<uint64_t> set = kz4::settings::LookupPositive("KZ4_OCSP_MAX_AGE");
  return set && *set <= kMostOcspMaxAgeSeconds ? *set : kDefaultOcspMaxAgeSeconds;
}

std::optional<int> OcspAnswerStatus(const std::vector<unsigned char>& request,
                                    const std::vector<unsigned char>& answer,
                                    const std::vector<unsigned char>& issuerDer,
                                    const OcspResponderEvidence& atHand) {
  const std::optional<OcspAnswerWord> word = OcspAnswerWordOf(request, answer, issuerDer, atHand);
  return word ? std::optional<int>(word->status) : std::nullopt;
}

std::optional<OcspAnswerWord> OcspAnswerWordOf(const std::vector<unsigned char>& request,
                                               const std::vector<unsigned char>& answer,
                                               const std::vector<unsigned char>& issuerDer,
                                               const OcspResponderEvidence& atHand) {
  const unsigned char* p = request.data();
  const OcspRequestPtr req(d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(request.size())));
  p = answer.data();
  const OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(answer.size())));
  const X509Ptr issuer = ParseCertificate(issuerDer);
  if (!req || !response || !issuer ||
      OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    ERR_clear_error();
    return std::nullopt;
  }
  const OcspBasicResponsePtr basic(OCSP_response_get1_basic(response.get()));
  OCSP_ONEREQ* one = OCSP_request_onereq_get0(req.get(), 0);
  if (!basic || one == nullptr || !SignerTaken(answer, issuerDer, atHand) ||
      OCSP_check_nonce(req.get(), basic.get()) == 0) {
    ERR_clear_error();
    return std::nullopt;
  }
  // A responder may answer several certificates in one answer: the entries that count are those
  // whose CertID names the certificate asked about, wherever they stand. Two of them that do not
  // say the same (or one outside its validity window) leave the answer unbelieved: a "good"
  // read past a "revoked" would be the reader's choice, not the responder's word.
  OCSP_CERTID* requested = OCSP_onereq_get0_id(one);
  std::optional<OcspAnswerWord> status;
  bool named = false;
  for (int i = 0; i < OCSP_resp_count(basic.get()); ++i) {
    OCSP_SINGLERESP* single = OCSP_resp_get0(basic.get(), i);
    if (single == nullptr || !NamesRequested(single, requested, issuer.get())) {
      continue;
    }
    const std::optional<OcspAnswerWord> said = EntryWord(single);
    if (!said || (named && !SameWord(*said, *status))) {
      status.reset();
      break;
    }
    named = true;
    status = said;
  }
  ERR_clear_error();
  return status;
}

bool OcspAnswerHolds(const std::vector<unsigned char>& request,
                     const std::vector<unsigned char>& answer,
                     const std::vector<unsigned char>& issuerDer,
                     const OcspResponderEvidence& atHand) {
  return OcspAnswerStatus(request, answer, issuerDer, atHand).has_value();
}
