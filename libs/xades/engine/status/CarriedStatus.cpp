/*
 * Judges the revocation status of a certificate from DER certificates, CRLs and OCSP answers
 * passed in by the caller. JudgeFromCarriedData finds the issuer first, then weighs the OCSP
 * answers, then the CRLs unless an answer has already settled on a revocation;
 * CarriedUpperLevelsCleared repeats that judgement level by level up to a self-issued certificate.
 * The functions share no state: each decodes the DER it is given again, and results name a list or
 * answer by its position in the caller's vectors.
 */
#include "CarriedStatus.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <span>

#include "CertContext.h"
#include "CertificateChecks.h"
#include "CrlContext.h"
#include "CrlCoverage.h"
#include "FileTime.h"
#include "KZ4Certificate.h"
#include "OpenSslOwned.h"
#include "RevocationMoment.h"
#include "RevocationTimes.h"

namespace kz4::xades::status {

namespace {

using kz4::openssl::X509CrlPtr;
using kz4::openssl::X509Ptr;

// Returns null when the bytes do not decode. A failed decode leaves entries in the thread's
// OpenSSL error queue, so the queue is emptied here and later OpenSSL calls do not appear to have
// failed.
X509Ptr ParseCertificate(const Der& der) {
  X509Ptr certificate = kz4::openssl::DecodeWholeDer<X509, X509_free>(d2i_X509, der.data(), der.size());
  ERR_clear_error();
  return certificate;
}

X509CrlPtr ParseCrl(const Der& der) {
  X509CrlPtr crl = kz4::openssl::DecodeWholeDer<X509_CRL, X509_CRL_free>(d2i_X509_CRL, der.data(), der.size());
  ERR_clear_error();
  return crl;
}

Der NameBytes(const X509_NAME* name) {
  int length = i2d_X509_NAME(name, nullptr);
  if (length <= 0) {
    return {};
  }
  // The first i2d call only measures. The second writes and moves the pointer it is given past the
  // end, so it gets the copy in out.
  Der bytes(static_cast<size_t>(length));
  unsigned char* out = bytes.data();
  length = i2d_X509_NAME(name, &out);
  return length > 0 ? bytes : Der{};
}

bool SignedBy(X509* certificate, const X509* issuer) {
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  // X509_verify can also return a negative number on error, so only an exact 1 counts as signed.
  // The key is borrowed from the issuer and must not be freed.
  return key != nullptr && X509_verify(certificate, key) == 1;
}

bool WithinValidity(const X509* certificate, std::time_t moment) {
  // X509_cmp_time takes a pointer to a non-const time, hence the local copy.
  std::time_t at = moment;
  return X509_cmp_time(X509_get0_notBefore(certificate), &at) <= 0 &&
         X509_cmp_time(X509_get0_notAfter(certificate), &at) >= 0;
}

// Carries an OpenSSL list over to the certstore type by encoding it again. Null when encoding
// fails or the second pass writes another length than the first measured.
kz4::certstore::CrlContextPtr CrlContextOf(const X509_CRL* crl) {
  const int length = i2d_X509_CRL(const_cast<X509_CRL*>(crl), nullptr);
  if (length <= 0) {
    return nullptr;
  }
  Der der(static_cast<size_t>(length));
  unsigned char* out = der.data();
  return i2d_X509_CRL(const_cast<X509_CRL*>(crl), &out) == length
             ? kz4::certstore::CrlContext::FromDer(std::span<const uint8_t>(der.data(), der.size()))
             : nullptr;
}

kz4::certstore::CertContextPtr CertContextOf(const Der& certificate) {
  return kz4::certstore::CertContext::FromDer(std::span<const uint8_t>(certificate.data(), certificate.size()));
}

// Whether the listing the list (or its delta list) gives stands at the moment: a list issued
// after the moment names revocations that came after it too (kz4::core::RevocationStands).
bool ListingStands(const Der& certificate, const std::vector<X509_CRL*>& listing, std::time_t moment) {
  // Only the first list of the listing is looked up. When no entry can be read from it, the
  // listing is taken to stand, so a failed lookup never turns a revocation into a clearance.
  const kz4::certstore::CertContextPtr held = CertContextOf(certificate);
  const kz4::certstore::CrlContextPtr list = listing.empty() ? nullptr : CrlContextOf(listing.front());
  const std::optional<kz4::core::Revocation> entry =
      held && list ? kz4::core::ListedRevocation(*held, *list) : std::nullopt;
  return !entry || kz4::core::RevocationStands(*entry, moment);
}

// False also when either side cannot be converted; CarriedCrlVerdict then reports a revocation,
// the stricter verdict, and not a hold.
bool ListsOnHold(const Der& certificate, const X509_CRL* crl) {
  const kz4::certstore::CrlContextPtr list = CrlContextOf(crl);
  const auto held = CertContextOf(certificate);
  // The core library's rule: listed, with reason codes that are all certificateHold.
  KZ4Certificate checker;
  return held && list && checker.CertVerifyCRLOnHold(held.get(), list.get());
}

}  // namespace

Der CarriedIssuerOf(const Der& certificate, const std::vector<Der>& certificates, std::time_t moment) {
  const X509Ptr held = ParseCertificate(certificate);
  const Der issuerName = held ? NameBytes(X509_get_issuer_name(held.get())) : Der{};
  for (const Der& der : certificates) {
    // When the certificate cannot be decoded the issuer name is empty and every candidate stays
    // null, so held is not used below. The signature check comes last because it costs the most.
    const X509Ptr candidate = issuerName.empty() ? nullptr : ParseCertificate(der);
    if (candidate && NameBytes(X509_get_subject_name(candidate.get())) == issuerName &&
        WithinValidity(candidate.get(), moment) && SignedBy(held.get(), candidate.get())) {
      return der;
    }
  }
  return {};
}

int CarriedCrlVerdict(const Der& certificate, const Der& issuer, const std::vector<Der>& crls,
                      std::time_t moment, size_t* outCrl) {
  const X509Ptr held = ParseCertificate(certificate);
  const X509Ptr signer = ParseCertificate(issuer);
  if (!held || !signer) {
    return kCarriedNothing;
  }
  const Der issuerSubject = NameBytes(X509_get_subject_name(signer.get()));
  EVP_PKEY* key = X509_get0_pubkey(signer.get());
  // Compares names before verifying the signature, so lists of other issuers cost no public key
  // operation.
  const auto ofIssuer = [&](X509_CRL* crl) {
    return key != nullptr && NameBytes(X509_CRL_get_issuer(crl)) == issuerSubject && X509_CRL_verify(crl, key) == 1;
  };
  // An unreadable list keeps its place as a null entry, so that index k means the same list in
  // parsed and in crls. parsed owns the lists; deltas only borrows them and must not outlive it.
  std::vector<X509CrlPtr> parsed;
  std::vector<X509_CRL*> deltas;
  // The deltas are gathered in a pass of their own because JudgeCrl needs them for every list,
  // including one that stands before its delta in the vector.
  for (const Der& der : crls) {
    parsed.push_back(ParseCrl(der));
    if (parsed.back() && kz4::certstore::IsDeltaCrl(parsed.back().get()) && ofIssuer(parsed.back().get())) {
      deltas.push_back(parsed.back().get());
    }
  }
  const kz4::certstore::CertContextPtr heldContext = CertContextOf(certificate);
  const std::optional<kz4::win::FileTime> time = kz4::win::FileTimeFromUnix(moment);
  // Every list that speaks is read, whatever order the signature carries them in: a revocation
  // in any stands (no later list undoes it), and a hold stands unless a newer list that covers
  // the certificate leaves it out, as the stores' lists are read.
  std::optional<size_t> newestClear;
  std::optional<size_t> newestHold;
  // An unset position counts as older than any list. The comparison is strict, so of two lists
  // with the same lastUpdate the one met first is kept.
  const auto newer = [&](size_t k, const std::optional<size_t>& than) {
    return !than || ASN1_TIME_compare(X509_CRL_get0_lastUpdate(parsed[k].get()),
                                      X509_CRL_get0_lastUpdate(parsed[*than].get())) > 0;
  };
  // Writes the position only when a list decides; with kCarriedNothing the caller's value is left
  // as it was.
  const auto settled = [&](size_t k, int verdict) {
    if (outCrl != nullptr) {
      *outCrl = k;
    }
    return verdict;
  };
  for (size_t k = 0; k < parsed.size(); ++k) {
    X509_CRL* crl = parsed[k].get();
    // The store route's rule: a list in force at the moment, or one issued after it while the
    // certificate was still valid (revocation data fetched after signing is the normal case).
    const kz4::certstore::CrlContextPtr context = crl != nullptr ? CrlContextOf(crl) : nullptr;
    // The context test must stay first: a null entry of parsed gives a null context, and ofIssuer
    // would otherwise be called with a null list.
    if (!context || !heldContext || !time || !ofIssuer(crl) || !kz4::core::CrlSpeaksFor(*context, *heldContext, *time)) {
      continue;
    }
    // X.509 reads the list's scope: a list that does not speak for the certificate is passed by.
    const kz4::certstore::CrlJudgement judgement =
        kz4::certstore::JudgeCrl(held.get(), signer.get(), crl, deltas, kz4::core::CrlScopeMoment(*context, *time));
    ERR_clear_error();
    if (judgement.says == kz4::certstore::CrlSays::kNotCovering) {
      continue;
    }
    // A listing that does not stand at the moment clears the certificate just as an absent one
    // does.
    if (judgement.says == kz4::certstore::CrlSays::kNotListed ||
        !ListingStands(certificate, judgement.listing, moment)) {
      newestClear = newer(k, newestClear) ? std::optional<size_t>(k) : newestClear;
      continue;
    }
    const bool onHold = std::all_of(judgement.listing.begin(), judgement.listing.end(),
                                    [&](const X509_CRL* listing) { return ListsOnHold(certificate, listing); });
    // all_of is true for an empty range, so an empty listing has to be tested separately or it
    // would pass for a hold.
    if (!onHold || judgement.listing.empty()) {
      return settled(k, kCarriedRevoked);
    }
    newestHold = newer(k, newestHold) ? std::optional<size_t>(k) : newestHold;
  }
  // With a hold in a list of 1 May and a clear list of 10 May the result is kCarriedNotListed and
  // the later list's position. With the dates swapped, or equal, the hold stands.
  if (newestHold && !(newestClear && newer(*newestClear, newestHold))) {
    return settled(*newestHold, kCarriedOnHold);
  }
  return newestClear ? settled(*newestClear, kCarriedNotListed) : kCarriedNothing;
}

CarriedOcspVerdict JudgeCarriedAnswers(const std::vector<size_t>& answers, const std::vector<Der>& ocsps,
                                       std::time_t moment) {
  CarriedOcspVerdict settled;
  // The first answer that clears is kept, but the loop runs on in search of a revocation. For
  // positions {2, 0}, where answer 2 is good and answer 0 tells a standing revocation, the result
  // is kCarriedRevoked with position 0. Positions beyond the end of ocsps are passed over.
  for (const size_t k : answers) {
    const std::optional<OcspEntry> entry = k < ocsps.size() ? ReadOcspEntry(ocsps[k]) : std::nullopt;
    const OcspWord word = entry ? OcspWordAt(*entry, moment) : OcspWord::Nothing;
    if (word == OcspWord::Revoked && kz4::core::RevocationStands({entry->revokedAt}, moment)) {
      // A revocation stays: no other answer about the certificate undoes it.
      return {kCarriedRevoked, k, entry->revokedAt};
    }
    if (word != OcspWord::Nothing && settled.verdict == kCarriedNothing) {
      // A clearing answer can still carry a time: that of a revocation which does not stand at the
      // moment.
      settled = {kCarriedNotListed, k, word == OcspWord::Revoked ? entry->revokedAt : std::nullopt};
    }
  }
  return settled;
}

bool CarriedUpperLevelsCleared(const Der& issuer, const std::vector<Der>& certificates, const std::vector<Der>& crls,
                               const std::vector<Der>& ocsps, const AnswersFor& answersFor, std::time_t moment) {
  // The issuer plus n carried certificates make at most n + 1 levels, hence the <= in the loop:
  // with two carried certificates it runs three times, then gives up with false. Whether the path
  // ends at an anchor is not asked here; CarriedIssuerAnchored does that.
  Der level = issuer;
  // Each carried certificate is a level at most once: a loop of names clears nothing.
  for (size_t step = 0; step <= certificates.size(); ++step) {
    const X509Ptr parsed = ParseCertificate(level);
    if (!parsed) {
      return false;
    }
    // A self-issued certificate has no level above it, so the climb ends here without a status
    // lookup for it.
    if (X509_check_issued(parsed.get(), parsed.get()) == X509_V_OK) {
      ERR_clear_error();
      return true;
    }
    const CarriedJudgement judged = JudgeFromCarriedData(level, certificates, crls, ocsps, answersFor, moment);
    if (judged.verdict != kCarriedNotListed) {
      return false;
    }
    // Never empty here, since a missing issuer gives kCarriedNoIssuer and has already returned.
    level = judged.issuer;
  }
  return false;
}

bool CarriedIssuerAnchored(const Der& issuer, const std::vector<Der>& certificates, std::time_t moment) {
  // The issuer's own path is X.509's to judge; to issue at all it must also be a CA.
  const X509Ptr parsed = ParseCertificate(issuer);
  const std::optional<kz4::win::FileTime> time = kz4::win::FileTimeFromUnix(moment);
  // X509_check_ca returns other nonzero values for certificates that only resemble a CA, such as a
  // self-signed version 1 certificate. Only 1, a CA by its basic constraints, is accepted.
  if (!parsed || !time || X509_check_ca(parsed.get()) != 1) {
    return false;
  }
  KZ4Certificate held(issuer.data(), static_cast<uint32_t>(issuer.size()));
  // Must come before the path is asked for, so that the carried certificates can take part in it.
  held.OfferIntermediates(certificates);
  return held.PathReachesAnchor(*time);
}

bool WithinValidityAt(const Der& certificate, std::time_t moment) {
  const X509Ptr parsed = ParseCertificate(certificate);
  return parsed && WithinValidity(parsed.get(), moment);
}

bool IsCertificateOnHold(const Der& certificate, const Der& crl) {
  const X509CrlPtr list = ParseCrl(crl);
  return list && ListsOnHold(certificate, list.get());
}

CarriedJudgement JudgeFromCarriedData(const Der& certificate, const std::vector<Der>& certificates,
                                      const std::vector<Der>& crls, const std::vector<Der>& ocsps,
                                      const AnswersFor& answersFor, std::time_t moment) {
  CarriedJudgement judged;
  judged.issuer = CarriedIssuerOf(certificate, certificates, moment);
  if (judged.issuer.empty()) {
    judged.verdict = kCarriedNoIssuer;
    return judged;
  }
  // Calling an empty std::function throws, so a caller without a selector gets an empty list of
  // positions and the CRLs decide alone.
  const CarriedOcspVerdict answered =
      JudgeCarriedAnswers(answersFor ? answersFor(certificate, judged.issuer) : std::vector<size_t>{}, ocsps, moment);
  // A clearing answer does not stop here: if a list holds the certificate, the result is
  // kCarriedOnHold with source kCrl. revokedAt stays empty whenever a list decides.
  if (answered.verdict != kCarriedRevoked) {
    size_t crl = 0;
    const int listed = CarriedCrlVerdict(certificate, judged.issuer, crls, moment, &crl);
    if (listed != kCarriedNothing) {
      judged.verdict = listed;
      judged.source = CarriedJudgement::Source::kCrl;
      judged.value = crl;
      return judged;
    }
  }
  if (answered.verdict != kCarriedNothing) {
    judged.verdict = answered.verdict;
    judged.source = CarriedJudgement::Source::kOcsp;
    judged.value = answered.answer;
    judged.revokedAt = answered.revokedAt;
  }
  return judged;
}

}  // namespace kz4::xades::status
