// The times a revocation value speaks for, judged one way wherever a signature's own validation
// data are looked at (the verification's offline check, the signing and extension pages): a CRL
// from its thisUpdate to its nextUpdate (open when it has none), an OCSP answer's entry from its
// thisUpdate to its nextUpdate or, without one, for as long as the OCSP client believes an answer
// that old.
#pragma once

#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

#include "KZ4XAdESExport.h"

struct RevocationWindow {
  std::time_t thisUpdate = 0;
  std::time_t end = std::numeric_limits<std::time_t>::max();

  // The value is the issuer's current word at the moment.
  bool InForceAt(std::time_t moment) const { return thisUpdate <= moment && moment <= end; }
  // The value tells the certificate's status at the signature's time: it was in force then, or
  // it was issued later (a later list still names every revocation before it). Only a value
  // whose time ended before the signature's time tells nothing of it.
  bool SpeaksFor(std::time_t signatureTime) const { return signatureTime <= end; }
};

// Nothing when the bytes are no CRL or its times cannot be read.
KZ4XADES_API std::optional<RevocationWindow> CrlWindow(const std::vector<uint8_t>& der);

// The first entry of an OCSP response: the one whose request identifier the validation-data
// ordering matches to a certificate.
struct OcspEntry {
  int status = 0;  // 0 good, 1 revoked, 2 unknown
  std::optional<std::time_t> revokedAt;
  RevocationWindow window;
};
inline constexpr int kOcspGood = 0;
inline constexpr int kOcspRevoked = 1;

// Nothing when the bytes are no successful OCSP response with an entry whose times can be read.
KZ4XADES_API std::optional<OcspEntry> ReadOcspEntry(const std::vector<uint8_t>& der);
// The entry of a responder's answer that names the certificate under that issuer, wherever it
// stands among the answer's entries; nothing when none does, when two of them disagree, or when
// its times cannot be read.
KZ4XADES_API std::optional<OcspEntry> ReadOcspEntryFor(const std::vector<uint8_t>& der,
                                                       const std::vector<uint8_t>& certificateDer,
                                                       const std::vector<uint8_t>& issuerDer);

// What an answer's entry tells of its certificate at a time, one judgement for the signing and
// extension pages' coverage and the verification: a revocation whenever the answer was given (a
// revocation stays), "good" when its window speaks for the time; "unknown" tells nothing.
enum class OcspWord { Nothing, Good, Revoked };
KZ4XADES_API OcspWord OcspWordAt(const OcspEntry& entry, std::time_t time);
