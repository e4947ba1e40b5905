// Time, CRL and name checks shared by the validity members of KZ4Certificate.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "CertContext.h"
#include "CertStore.h"
#include "CertificateTimes.h"
#include "CrlContext.h"
#include "FileTime.h"
#include "KZ4CoreExport.h"
#include "RevocationMoment.h"

namespace kz4::core {

using TimeValidity = kz4::certstore::TimeValidity;

// The certificate's validity period against the time (both ends included), as
// kz4::certstore::ValidityAt judges it.
TimeValidity CheckTimeValidity(const kz4::certstore::CertContext& cert,
                               const kz4::win::FileTime& time);

// How the validity members refuse an issuer outside its validity period: the code and the text,
// or none for an issuer within it.
struct PeriodRefusal {
  uint32_t code;
  const char* text;
};
std::optional<PeriodRefusal> IssuerPeriodRefusal(TimeValidity validity);

// thisUpdate <= time, and time <= nextUpdate when the list has one.
bool CrlTimeValid(const kz4::certstore::CrlContext& crl, const kz4::win::FileTime& time);

// The list names the issuer as its issuer (whole names) and its key verifies the signature.
bool CrlSignedBy(const kz4::certstore::CrlContext& crl, const kz4::certstore::CertContext& issuer);

// True when the certificate's serial is listed with the reason certificateHold (exactly 0A 01 06)
// and no entry for it gives another reason.
bool ListedOnHold(const kz4::certstore::CertContext& cert, const kz4::certstore::CrlContext& crl);

// The issuer-name fields of both certificates are the same name (whole DER names).
bool SameIssuerName(const kz4::certstore::CertContext& a, const kz4::certstore::CertContext& b);

// Subject and issuer are the same name.
bool IsSelfIssued(const kz4::certstore::CertContext& cert);

struct CrlScan {
  bool validCrlFound = false;
  bool revoked = false;
  bool onHold = false;
  // The entry that revokes (or holds) the certificate: when and why; with neither flag, a
  // revocation that came only after the time (RevocationStands says it does not stand).
  std::optional<Revocation> entry;
};

// The entry of the list that names the certificate: its revocationDate (the invalidityDate
// instead when that is earlier) and its reason code; nothing when the list does not name it.
KZ4CORE_API std::optional<Revocation> ListedRevocation(const kz4::certstore::CertContext& cert,
                                           const kz4::certstore::CrlContext& crl);

// Whether the list speaks for the certificate's status at the time: it is in force then, or it
// was issued later while the certificate was still within its validity period (a later list
// names every revocation before it, with its date). A list issued after the present (its
// thisUpdate ahead of the clock) speaks for no time. The carried-data route takes the same rule.
KZ4CORE_API bool CrlSpeaksFor(const kz4::certstore::CrlContext& crl, const kz4::certstore::CertContext& cert,
                  const kz4::win::FileTime& time);

// The moment a list that CrlSpeaksFor takes is read at: the time judged, or for a list issued
// after it its own thisUpdate, when it was in force.
KZ4CORE_API std::time_t CrlScopeMoment(const kz4::certstore::CrlContext& crl, const kz4::win::FileTime& time);

// The lists of the store in order, up to the first that revokes the certificate; only lists
// signed by the issuer that speak for the time count. An entry revokes (or holds) only where
// RevocationStands says it stands at the time (tokenTime: see RevocationStands). A hold counts
// only while the newest list of the same scope in force then (as OpenSSL chooses it) still
// holds the certificate; a revocation for any other reason stays whatever later lists say.
CrlScan ScanCrls(const kz4::certstore::CertStore& store, const kz4::certstore::CertContext& cert,
                 const kz4::certstore::CertContext& issuer, const kz4::win::FileTime& time,
                 std::optional<std::time_t> tokenTime = std::nullopt);

}  // namespace kz4::core
