#include "CertificateChecks.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "CrlCoverage.h"
#include "KZ4ErrorCodes.h"

namespace kz4::core {
namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CrlContext;

// -1, 0 or 1 as the ASN.1 time lies before, at or after the time.
int CompareTime(const ASN1_TIME* asn1, const kz4::win::FileTime& time) {
  const time_t when = kz4::win::UnixFromFileTime(time);
  return ASN1_TIME_cmp_time_t(asn1, when);
}

// The ASN.1 time as seconds since the epoch; false when it does not read.
bool TimeOf(const ASN1_TIME* asn1, time_t& out) {
  struct tm parts {};
  if (asn1 == nullptr || ASN1_TIME_to_tm(asn1, &parts) != 1) {
    return false;
  }
  out = timegm(&parts);
  return true;
}

// The reason code extension value certificateHold: ENUMERATED 6.
constexpr unsigned char kHoldReason[] = {0x0A, 0x01, 0x06};

// True when the certificate's serial is listed with the reason certificateHold and no entry for
// it gives another reason.
bool ListedOnHoldIn(const X509* cert, const X509_CRL* crl) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  const STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(const_cast<X509_CRL*>(crl));
  bool onHold = false;
  for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
    const X509_REVOKED* entry = sk_X509_REVOKED_value(entries, i);
    if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(entry), serial) != 0) {
      continue;
    }
    const STACK_OF(X509_EXTENSION)* extensions = X509_REVOKED_get0_extensions(entry);
    for (int e = 0; e < sk_X509_EXTENSION_num(extensions); ++e) {
      X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, e);
      if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) != NID_crl_reason) {
        continue;
      }
      const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
      const int length = ASN1_STRING_length(value);
      const unsigned char* bytes = ASN1_STRING_get0_data(value);
      if (length != static_cast<int>(sizeof(kHoldReason)) ||
          !std::equal(bytes, bytes + length, kHoldReason)) {
        return false;
      }
      onHold = true;
    }
  }
  return onHold;
}

// On hold when every list that lists the certificate (a base list, its delta) lists it on hold
// only.
bool OnHoldInEvery(const X509* cert, const std::vector<X509_CRL*>& listing) {
  return !listing.empty() && std::all_of(listing.begin(), listing.end(), [&](X509_CRL* crl) {
    return ListedOnHoldIn(cert, crl);
  });
}

}  // namespace

TimeValidity CheckTimeValidity(const CertContext& cert, const kz4::win::FileTime& time) {
  return kz4::certstore::ValidityAt(cert.Certificate(), kz4::win::UnixFromFileTime(time));
}

std::optional<PeriodRefusal> IssuerPeriodRefusal(TimeValidity validity) {
  switch (validity) {
    case TimeValidity::NotYetValid:
      return PeriodRefusal{KZ4ER_CERTIFICATE_NOT_VALID_YET, "Issuer certyficate not valid yet"};
    case TimeValidity::Expired:
      return PeriodRefusal{KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED,
                           "Issuer certyficate not valid exprired"};
    case TimeValidity::Valid:
      break;
  }
  return std::nullopt;
}

bool CrlTimeValid(const CrlContext& crl, const kz4::win::FileTime& time) {
  const ASN1_TIME* thisUpdate = X509_CRL_get0_lastUpdate(crl.Crl());
  const ASN1_TIME* nextUpdate = X509_CRL_get0_nextUpdate(crl.Crl());
  if (thisUpdate == nullptr || CompareTime(thisUpdate, time) > 0) {
    return false;
  }
  return nextUpdate == nullptr || CompareTime(nextUpdate, time) >= 0;
}

bool CrlSignedBy(const CrlContext& crl, const CertContext& issuer) { return crl.SignedBy(issuer); }

bool ListedOnHold(const CertContext& cert, const CrlContext& crl) {
  return ListedOnHoldIn(cert.Certificate(), crl.Crl());
}

bool SameIssuerName(const CertContext& a, const CertContext& b) {
  return X509_NAME_cmp(X509_get_issuer_name(a.Certificate()),
                       X509_get_issuer_name(b.Certificate())) == 0;
}

bool IsSelfIssued(const CertContext& cert) {
  return X509_NAME_cmp(X509_get_subject_name(cert.Certificate()),
                       X509_get_issuer_name(cert.Certificate())) == 0;
}

std::optional<Revocation> ListedRevocation(const CertContext& cert, const CrlContext& crl) {
  X509_REVOKED* entry = nullptr;
  const bool listed = X509_CRL_get0_by_cert(crl.Crl(), &entry, cert.Certificate()) == 1;
  ERR_clear_error();
  if (!listed || entry == nullptr) {
    return std::nullopt;
  }
  Revocation revocation;
  time_t at = 0;
  if (TimeOf(X509_REVOKED_get0_revocationDate(entry), at)) {
    revocation.at = at;
  }
  // The key may be known compromised before the CA revoked the certificate.
  using InvalidityDate = std::unique_ptr<ASN1_GENERALIZEDTIME, decltype(&ASN1_GENERALIZEDTIME_free)>;
  const InvalidityDate invalid(static_cast<ASN1_GENERALIZEDTIME*>(X509_REVOKED_get_ext_d2i(
                                   entry, NID_invalidity_date, nullptr, nullptr)),
                               ASN1_GENERALIZEDTIME_free);
  if (invalid && TimeOf(invalid.get(), at) && revocation.at && at < *revocation.at) {
    revocation.at = at;
  }
  using Reason = std::unique_ptr<ASN1_ENUMERATED, decltype(&ASN1_ENUMERATED_free)>;
  const Reason reason(static_cast<ASN1_ENUMERATED*>(
                          X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr)),
                      ASN1_ENUMERATED_free);
  if (reason) {
    revocation.reason = static_cast<int>(ASN1_ENUMERATED_get(reason.get()));
  }
  ERR_clear_error();
  return revocation;
}

bool CrlSpeaksFor(const CrlContext& crl, const CertContext& cert, const kz4::win::FileTime& time) {
  const ASN1_TIME* thisUpdate = X509_CRL_get0_lastUpdate(crl.Crl());
  // A list dated ahead of the clock is not yet in force, whatever time is judged.
  if (thisUpdate == nullptr || ASN1_TIME_cmp_time_t(thisUpdate, std::time(nullptr)) > 0) {
    return false;
  }
  if (CrlTimeValid(crl, time)) {
    return true;
  }
  const ASN1_TIME* nextUpdate = X509_CRL_get0_nextUpdate(crl.Crl());
  // Issued after the time, and before an expired certificate could have left the list.
  return CompareTime(thisUpdate, time) > 0 &&
         (nextUpdate == nullptr || CompareTime(nextUpdate, time) >= 0) &&
         ASN1_TIME_compare(thisUpdate, X509_get0_notAfter(cert.Certificate())) <= 0;
}

std::time_t CrlScopeMoment(const CrlContext& crl, const kz4::win::FileTime& time) {
  time_t issued = 0;
  if (!CrlTimeValid(crl, time) && TimeOf(X509_CRL_get0_lastUpdate(crl.Crl()), issued)) {
    return issued;
  }
  return kz4::win::UnixFromFileTime(time);
}

namespace {

// The entry that names the certificate in the lists that list it: the complete list's, else its
// delta list's.
std::optional<Revocation> ListingEntry(const CertContext& cert, const CrlContext& crl,
                                       const std::vector<kz4::certstore::CrlContextPtr>& deltaLists,
                                       const std::vector<X509_CRL*>& listing) {
  for (X509_CRL* listed : listing) {
    if (listed == crl.Crl()) {
      return ListedRevocation(cert, crl);
    }
  }
  for (const kz4::certstore::CrlContextPtr& delta : deltaLists) {
    if (std::find(listing.begin(), listing.end(), delta->Crl()) != listing.end()) {
      return ListedRevocation(cert, *delta);
    }
  }
  return std::nullopt;
}

// Whether a newer complete list of the issuer has lifted the hold `holding` tells of: among the
// issuer's lists in force when `holding` is read, OpenSSL takes the newest of the certificate's
// scope, and that one no longer lists it (or removes it from a delta list). Only a hold is ever
// taken off a list (RFC 5280, 5.3.1); a revocation stays in every list after it. The holding
// list goes first, so that a list only as new as it lifts nothing.
bool HoldLifted(const CertContext& cert, const CertContext& issuer, const CrlContext& holding,
                const std::vector<kz4::certstore::CrlContextPtr>& speaking,
                const std::vector<X509_CRL*>& deltas, const kz4::win::FileTime& time) {
  std::vector<X509_CRL*> lists = {holding.Crl()};
  for (const kz4::certstore::CrlContextPtr& other : speaking) {
    if (other->Crl() != holding.Crl() && !kz4::certstore::IsDeltaCrl(other->Crl())) {
      lists.push_back(other->Crl());
    }
  }
  if (lists.size() == 1) {
    return false;
  }
  lists.insert(lists.end(), deltas.begin(), deltas.end());
  return kz4::certstore::JudgeNewestCrl(cert.Certificate(), issuer.Certificate(), lists,
                                        CrlScopeMoment(holding, time))
             .says == kz4::certstore::CrlSays::kNotListed;
}

}  // namespace

CrlScan ScanCrls(const kz4::certstore::CertStore& store, const CertContext& cert,
                 const CertContext& issuer, const kz4::win::FileTime& time,
                 std::optional<std::time_t> tokenTime) {
  CrlScan scan;
  // The issuer's delta lists complete a base list of it; on their own they are not complete.
  std::vector<kz4::certstore::CrlContextPtr> deltaLists;
  std::vector<X509_CRL*> deltas;
  for (const kz4::certstore::CrlContextPtr& crl : store.Crls()) {
    if (kz4::certstore::IsDeltaCrl(crl->Crl()) && CrlSignedBy(*crl, issuer)) {
      deltaLists.push_back(crl);
      deltas.push_back(crl->Crl());
    }
  }
  // The issuer's lists that speak for the certificate at the time.
  std::vector<kz4::certstore::CrlContextPtr> speaking;
  for (const kz4::certstore::CrlContextPtr& crl : store.Crls()) {
    if (CrlSpeaksFor(*crl, cert, time) && CrlSignedBy(*crl, issuer)) {
      speaking.push_back(crl);
    }
  }
  for (const kz4::certstore::CrlContextPtr& crl : speaking) {
    // X.509 reads the list's scope: only a list that speaks for the certificate counts.
    const kz4::certstore::CrlJudgement judgement =
        kz4::certstore::JudgeCrl(cert.Certificate(), issuer.Certificate(), crl->Crl(), deltas,
                                 CrlScopeMoment(*crl, time));
    if (judgement.says == kz4::certstore::CrlSays::kNotCovering) {
      continue;
    }
    scan.validCrlFound = true;
    const std::optional<Revocation> entry =
        judgement.says == kz4::certstore::CrlSays::kListed
            ? ListingEntry(cert, *crl, deltaLists, judgement.listing)
            : std::nullopt;
    if (!entry) {
      continue;
    }
    const bool hold = OnHoldInEvery(cert.Certificate(), judgement.listing);
    // A hold a newer list took off tells nothing of the certificate any more.
    if (hold && HoldLifted(cert, issuer, *crl, speaking, deltas, time)) {
      continue;
    }
    if (!RevocationStands(*entry, kz4::win::UnixFromFileTime(time), tokenTime)) {
      // Revoked only after the time: valid then, the revocation kept to be named.
      if (!scan.revoked && !scan.onHold) {
        scan.entry = entry;
      }
      continue;
    }
    scan.entry = entry;
    if (!hold) {
      scan.revoked = true;
      break;
    }
    scan.onHold = true;
  }
  return scan;
}

}  // namespace kz4::core
