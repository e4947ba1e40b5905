// Time, CRL and name checks shared by the validity members of KZ4Certificate.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "CertContext.h"
#include "CertStore.h"
#include "CertificateTimes.h"
#include "CrlContext.h"
#include "FileTime.h"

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
};

// The lists of the store in order, up to the first that revokes the certificate; only lists valid
// at the time and signed by the issuer count.
CrlScan ScanCrls(const kz4::certstore::CertStore& store, const kz4::certstore::CertContext& cert,
                 const kz4::certstore::CertContext& issuer, const kz4::win::FileTime& time);

}  // namespace kz4::core
