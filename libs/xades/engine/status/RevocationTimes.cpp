/*
 * Decodes CRLs and OCSP responses with OpenSSL and reduces them to plain time windows and a
 * status, which OcspWordAt then weighs against a moment. Both OCSP readers go through
 * SuccessfulBasicResponse and ReadEntry; they differ in whether they take the first entry or
 * search for the one naming a given certificate. No signature is verified here, so a window or an
 * entry tells only what the bytes say. OpenSSL's error queue is cleared after decoding, so that a
 * failed attempt does not show up in a later caller's error check.
 */
#include "RevocationTimes.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include "OcspAnswerCheck.h"
#include "OpenSslOwned.h"
#include "OpenSslProtocolOwned.h"

namespace {

std::optional<std::time_t> Seconds(const ASN1_TIME* time) {
  std::tm calendar{};
  // The null test has to come first, because ASN1_TIME_to_tm takes a null time to mean the current
  // one.
  if (time == nullptr || ASN1_TIME_to_tm(time, &calendar) != 1) {
    return std::nullopt;
  }
  // timegm reads the fields as UTC, where mktime would shift them by the local zone. Its error
  // value is -1, so the last second of 1969 counts as unreadable too.
  const std::time_t seconds = timegm(&calendar);
  if (seconds == static_cast<std::time_t>(-1)) {
    return std::nullopt;
  }
  return seconds;
}

std::optional<RevocationWindow> CrlWindowOf(const X509_CRL* crl) {
  const std::optional<std::time_t> thisUpdate = Seconds(X509_CRL_get0_lastUpdate(crl));
  if (!thisUpdate) {
    return std::nullopt;
  }
  RevocationWindow window;
  window.thisUpdate = *thisUpdate;
  // A missing nextUpdate leaves the end at its default, the largest time_t; one that is present
  // but unreadable voids the whole window.
  if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl); next != nullptr) {
    const std::optional<std::time_t> nextUpdate = Seconds(next);
    if (!nextUpdate) {
      return std::nullopt;
    }
    window.end = *nextUpdate;
  }
  return window;
}

}  // namespace

std::optional<RevocationWindow> CrlWindow(const std::vector<uint8_t>& der) {
  const kz4::openssl::X509CrlPtr crl =
      kz4::openssl::DecodeWholeDer<X509_CRL, X509_CRL_free>(d2i_X509_CRL, der.data(), der.size());
  ERR_clear_error();
  return crl ? CrlWindowOf(crl.get()) : std::nullopt;
}

namespace {

kz4::openssl::OcspBasicResponsePtr SuccessfulBasicResponse(const std::vector<uint8_t>& der) {
  const kz4::openssl::OcspResponsePtr response =
      kz4::openssl::DecodeWholeDer<OCSP_RESPONSE, OCSP_RESPONSE_free>(d2i_OCSP_RESPONSE, der.data(), der.size());
  if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    ERR_clear_error();
    return nullptr;
  }
  // get1 hands over a reference of its own, so the basic response outlives the outer one, which is
  // freed on return.
  kz4::openssl::OcspBasicResponsePtr basic(OCSP_response_get1_basic(response.get()));
  ERR_clear_error();
  return basic;
}

std::optional<OcspEntry> ReadEntry(OCSP_SINGLERESP* single) {
  if (single == nullptr) {
    return std::nullopt;
  }
  ASN1_GENERALIZEDTIME* revoked = nullptr;
  ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
  ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
  OcspEntry entry;
  entry.status = OCSP_single_get0_status(single, nullptr, &revoked, &thisUpdate, &nextUpdate);
  const std::optional<std::time_t> from = Seconds(thisUpdate);
  // OpenSSL returns -1 when it cannot read the status, which falls below good (0).
  if (entry.status < V_OCSP_CERTSTATUS_GOOD || !from) {
    return std::nullopt;
  }
  entry.window.thisUpdate = *from;
  // Without a nextUpdate the answer is believed as long as the OCSP client believes one that old.
  const std::optional<std::time_t> to =
      nextUpdate != nullptr ? Seconds(nextUpdate)
                            : std::optional<std::time_t>(*from + static_cast<std::time_t>(OcspMaxAgeSeconds()));
  if (!to) {
    return std::nullopt;
  }
  entry.window.end = *to;
  // A revocation without a readable time is dropped whole, so a revoked entry that leaves here has
  // its revokedAt set.
  if (entry.status == V_OCSP_CERTSTATUS_REVOKED) {
    entry.revokedAt = Seconds(revoked);
    if (!entry.revokedAt) {
      return std::nullopt;
    }
  }
  return entry;
}

// Whether the entry's CertID names the certificate under the issuer, with the entry's own hash.
bool NamesCertificate(OCSP_SINGLERESP* single, X509* certificate, X509* issuer) {
  const OCSP_CERTID* id = OCSP_SINGLERESP_get0_id(single);
  ASN1_OBJECT* hash = nullptr;
  if (id == nullptr || OCSP_id_get0_info(nullptr, &hash, nullptr, nullptr, const_cast<OCSP_CERTID*>(id)) == 0) {
    return false;
  }
  // The hashes of the issuer's name and key compare equal only under the same algorithm: an entry
  // made with SHA-1 would not match an identifier made with SHA-256. An algorithm OpenSSL does not
  // know ends as no match.
  const EVP_MD* digest = EVP_get_digestbyobj(hash);
  const kz4::openssl::OcspCertIdPtr mine(digest != nullptr ? OCSP_cert_to_id(digest, certificate, issuer) : nullptr);
  return mine != nullptr && OCSP_id_cmp(mine.get(), id) == 0;
}

}  // namespace

std::optional<OcspEntry> ReadOcspEntry(const std::vector<uint8_t>& der) {
  const kz4::openssl::OcspBasicResponsePtr basic = SuccessfulBasicResponse(der);
  // For a response without entries OCSP_resp_get0 gives null, which ReadEntry turns into nothing.
  return basic ? ReadEntry(OCSP_resp_get0(basic.get(), 0)) : std::nullopt;
}

std::optional<OcspEntry> ReadOcspEntryFor(const std::vector<uint8_t>& der, const std::vector<uint8_t>& certificateDer,
                                          const std::vector<uint8_t>& issuerDer) {
  const kz4::openssl::OcspBasicResponsePtr basic = SuccessfulBasicResponse(der);
  const kz4::openssl::X509Ptr certificate =
      kz4::openssl::DecodeWholeDer<X509, X509_free>(d2i_X509, certificateDer.data(), certificateDer.size());
  const kz4::openssl::X509Ptr issuer =
      kz4::openssl::DecodeWholeDer<X509, X509_free>(d2i_X509, issuerDer.data(), issuerDer.size());
  std::optional<OcspEntry> found;
  // If one of the three inputs failed to decode, the loop makes no turn and the result is nothing.
  for (int i = 0; basic && certificate && issuer && i < OCSP_resp_count(basic.get()); ++i) {
    OCSP_SINGLERESP* single = OCSP_resp_get0(basic.get(), i);
    if (!NamesCertificate(single, certificate.get(), issuer.get())) {
      continue;
    }
    const std::optional<OcspEntry> entry = ReadEntry(single);
    // Two entries for the certificate that do not say the same are no word on it.
    if (!entry || (found && (found->status != entry->status || found->revokedAt != entry->revokedAt))) {
      found.reset();
      break;
    }
    // Entries that agree on status and revocation time may still differ in their windows; the last
    // one's window is kept.
    found = entry;
  }
  ERR_clear_error();
  return found;
}

OcspWord OcspWordAt(const OcspEntry& entry, std::time_t time) {
  if (entry.status == kOcspRevoked) {
    return OcspWord::Revoked;
  }
  // A window whose nextUpdate comes before its thisUpdate is no window, and one issued after the
  // present (beyond the clocks' skew) is not yet valid (as OpenSSL's own check of an answer's
  // times has it): such a "good" speaks for no time.
  const std::time_t present = std::time(nullptr);
  // With a window from 100 to 200, both long past, time 50 gives Good, since a later answer still
  // speaks for an earlier time, while 201 gives Nothing.
  return entry.status == kOcspGood && entry.window.thisUpdate <= entry.window.end &&
                 entry.window.thisUpdate <= present + kOcspClockSkewSeconds && entry.window.SpeaksFor(time)
             ? OcspWord::Good
             : OcspWord::Nothing;
}
