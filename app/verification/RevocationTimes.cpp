/*
 * Reads the times a CRL or an OCSP answer speaks for, and what the answer says, with OpenSSL.
 * Encoded bytes become objects that free themselves, and their ASN.1 times pass through one
 * conversion to seconds before they fill a window. A required time that does not read voids the
 * whole result, so callers do not get a half-filled one. OcspWordAt then weighs an entry already
 * read against a moment.
 */
#include "RevocationTimes.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include "CertificateTimes.h"
#include "OcspAnswerCheck.h"
#include "OpenSslOwned.h"
#include "OpenSslProtocolOwned.h"

namespace {

std::optional<std::time_t> Seconds(const ASN1_TIME* time) {
  std::optional<std::tm> calendar = CalendarTime(time);
  if (!calendar) {
    return std::nullopt;
  }
  // timegm takes the calendar time as UTC, where mktime would shift it by the computer's zone. Its
  // error value -1 is also the second before 1970, so that moment counts as unreadable too.
  const std::time_t seconds = timegm(&*calendar);
  if (seconds == static_cast<std::time_t>(-1)) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace

std::optional<RevocationWindow> CrlWindow(const X509_CRL* crl) {
  const std::optional<std::time_t> thisUpdate = Seconds(X509_CRL_get0_lastUpdate(crl));
  if (!thisUpdate) {
    return std::nullopt;
  }
  RevocationWindow window;
  window.thisUpdate = *thisUpdate;
  // An absent nextUpdate is allowed and leaves the window's default end, which callers compare
  // with; one that is present but unreadable voids the window.
  if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl); next != nullptr) {
    const std::optional<std::time_t> nextUpdate = Seconds(next);
    if (!nextUpdate) {
      return std::nullopt;
    }
    window.end = *nextUpdate;
  }
  return window;
}

std::optional<RevocationWindow> CrlWindow(const std::vector<uint8_t>& der) {
  const kz4::openssl::X509CrlPtr crl =
      kz4::openssl::DecodeWholeDer<X509_CRL, X509_CRL_free>(d2i_X509_CRL, der.data(), der.size());
  // A failed decoding leaves entries in OpenSSL's error queue, which a later call on this thread
  // could take for its own.
  ERR_clear_error();
  return crl ? CrlWindow(crl.get()) : std::nullopt;
}

std::optional<OcspEntry> ReadOcspEntry(const std::vector<uint8_t>& der) {
  const kz4::openssl::OcspResponsePtr response =
      kz4::openssl::DecodeWholeDer<OCSP_RESPONSE, OCSP_RESPONSE_free>(d2i_OCSP_RESPONSE, der.data(), der.size());
  if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    ERR_clear_error();
    return std::nullopt;
  }
  const kz4::openssl::OcspBasicResponsePtr basic(OCSP_response_get1_basic(response.get()));
  // Only the first single response is read, whatever others the answer holds.
  OCSP_SINGLERESP* single = basic ? OCSP_resp_get0(basic.get(), 0) : nullptr;
  ERR_clear_error();
  if (single == nullptr) {
    return std::nullopt;
  }
  ASN1_GENERALIZEDTIME* revoked = nullptr;
  ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
  ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
  OcspEntry entry;
  entry.status = OCSP_single_get0_status(single, nullptr, &revoked, &thisUpdate, &nextUpdate);
  const std::optional<std::time_t> from = Seconds(thisUpdate);
  // Good is 0, the lowest real status, so this refuses the error value -1 and lets unknown, 2,
  // pass.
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
  if (entry.status == V_OCSP_CERTSTATUS_REVOKED) {
    entry.revokedAt = Seconds(revoked);
    // An entry with the revoked status therefore has its time of revocation set whenever it is
    // returned.
    if (!entry.revokedAt) {
      return std::nullopt;
    }
  }
  return entry;
}

OcspWord OcspWordAt(const OcspEntry& entry, std::time_t time) {
  // Revoked is told whatever moment is asked about; a caller to whom the order matters must
  // compare revokedAt itself.
  if (entry.status == kOcspRevoked) {
    return OcspWord::Revoked;
  }
  // A window whose nextUpdate comes before its thisUpdate is no window (as OpenSSL's own check
  // of an answer's times has it): such a "good" speaks for no time.
  return entry.status == kOcspGood && entry.window.thisUpdate <= entry.window.end &&
                 entry.window.SpeaksFor(time)
             ? OcspWord::Good
             : OcspWord::Nothing;
}
