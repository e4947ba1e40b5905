/*
 * Supplies the steps of a certificate status check: turning a date text into a file time, reading
 * the trusted-list choice from the flags, walking up the issuer chain and giving texts for outcome
 * codes. WalkChain passes one WalkResult through VisitLevel at each level, which adds CRL
 * addresses, confirmed certificates and revoked level numbers. RevokedWithin weighs those level
 * numbers against the flags, so ChooseListMode has to run first where the issuer-only bit it sets
 * should count.
 */
#include "CertificateStatusSteps.h"

#include <algorithm>

#include "KZ4ErrorCodes.h"
#include "KZ4XMLCertificate.h"
#include "OcspExchange.h"

namespace kz4::xades::status {

namespace {

// Ten characters hold yyyy-mm-dd (4+1+2+1+2); nineteen add a separator and HH:mm:ss (10+1+8). The
// fixed offsets in CheckTime rest on these two lengths.
constexpr size_t kDateLength = 10;
constexpr size_t kDateTimeLength = 19;
// A chain longer than this is a loop of cross-certificates, not a path to a root.
constexpr size_t kMostLevels = 16;

// The number written in the characters [from, from + count) of text; nothing when one of them
// is not a digit (a letter read by its character code would give a date nobody wrote).
std::optional<int> Digits(std::string_view text, size_t from, size_t count) {
  // The caller must make sure that from + count lies within text, since the index is not tested
  // here. For "07" the value goes 0, then 0 * 10 + 7 = 7.
  int value = 0;
  for (size_t k = from; k < from + count; ++k) {
    if (text[k] < '0' || text[k] > '9') {
      return std::nullopt;
    }
    value = value * 10 + (text[k] - '0');
  }
  return value;
}

bool IsWebAddress(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// One level of the walk: CRL addresses collected, the responder asked.
void VisitLevel(size_t level, const Bytes& current, const std::optional<Bytes>& issuer,
                const WalkSwitches& switches, const std::vector<Bytes>& registeredPairs,
                WalkResult& result) {
  // Runs before the early return below, so addresses are gathered even when the issuer is unknown.
  // An address shared by several levels is kept once, in the order first met.
  if (switches.crl) {
    for (const std::string& address : KZ4XMLCertificate(current).GetCrlAddresses()) {
      if (IsWebAddress(address) &&
          std::ranges::find(result.crlAddresses, address) == result.crlAddresses.end()) {
        result.crlAddresses.push_back(address);
      }
    }
  }
  const std::optional<std::string> responder =
      ocsp::ResponderFor(registeredPairs, current, switches.ocsp);
  if (!responder || !issuer) {
    return;
  }
  switch (ocsp::AskResponder(*responder, current, *issuer).status) {
    case ocsp::kGood:
      result.confirmed.push_back(current);
      break;
    case ocsp::kRevoked:
      result.revokedLevels.push_back(level);
      break;
    default:
      break;  // unknown or no believed answer: the certificate needs a CRL
  }
}

}  // namespace

// Null or empty text means the current time. The length is checked before Digits is called, which
// keeps every offset in range.
std::variant<kz4::win::FileTime, DateFailure> CheckTime(const char* dateText) {
  const std::string_view text = dateText == nullptr ? std::string_view() : dateText;
  if (text.empty()) {
    return kz4::win::CurrentFileTime();
  }
  if (text.size() != kDateLength && text.size() != kDateTimeLength) {
    return DateFailure::kFormat;
  }
  // Starting from the current time lets a date alone keep the present time of day: 2024-03-05
  // judged at 14:20:07 becomes 2024-03-05 14:20:07.000.
  kz4::win::SystemTime time = kz4::win::CurrentSystemTime();
  time.milliseconds = 0;
  const std::optional<int> year = Digits(text, 0, 4);
  const std::optional<int> month = Digits(text, 5, 2);
  const std::optional<int> day = Digits(text, 8, 2);
  if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > 31) {
    return DateFailure::kFormat;
  }
  time.year = static_cast<uint16_t>(*year);
  time.month = static_cast<uint16_t>(*month);
  time.day = static_cast<uint16_t>(*day);
  if (text.size() == kDateTimeLength) {
    const std::optional<int> hour = Digits(text, 11, 2);
    const std::optional<int> minute = Digits(text, 14, 2);
    const std::optional<int> second = Digits(text, 17, 2);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
      return DateFailure::kFormat;
    }
    time.hour = static_cast<uint16_t>(*hour);
    time.minute = static_cast<uint16_t>(*minute);
    time.second = static_cast<uint16_t>(*second);
  }
  const std::optional<kz4::win::FileTime> converted = kz4::win::SystemTimeToFileTime(time);
  if (!converted) {
    return DateFailure::kConversion;
  }
  // Day 31 passes the range check in every month, so the result is converted back and compared:
  // 2023-02-30 must not quietly become a day in March.
  const kz4::win::SystemTime back = kz4::win::FileTimeToSystemTime(*converted);
  if (back.year != time.year || back.month != time.month || back.day != time.day) {
    return DateFailure::kConversion;
  }
  return *converted;
}

// With both list flags set the national block runs last, so kTslNational wins; both list bits are
// cleared and the issuer-only bit stands in their place.
ListChoice ChooseListMode(int32_t flags) {
  ListChoice choice{flags, kTslStores};
  if (choice.flags & kFlagListOfLists) {
    choice.tslMode = kTslListOfLists;
    choice.flags = (choice.flags & ~kFlagListOfLists) | kFlagIssuerOnly;
  }
  if (choice.flags & kFlagNationalList) {
    choice.tslMode = kTslNational;
    choice.flags = (choice.flags & ~kFlagNationalList) | kFlagIssuerOnly;
  }
  return choice;
}

// Level 0 is the certificate given. Each level is visited before the stop test, so a self-signed
// root, recognised by being its own issuer byte for byte, is visited too.
WalkResult WalkChain(std::span<const unsigned char> certificate, const WalkSwitches& switches,
                     const std::vector<Bytes>& registeredPairs) {
  WalkResult result;
  Bytes current(certificate.begin(), certificate.end());
  for (size_t level = 0; level < kMostLevels; ++level) {
    std::optional<Bytes> issuer = ocsp::IssuerOf(current);
    VisitLevel(level, current, issuer, switches, registeredPairs, result);
    if (switches.signerOnly || !issuer || *issuer == current) {
      break;
    }
    current = std::move(*issuer);
  }
  return result;
}

// For levels {1, 2} the answer is true without the issuer-only bit and false with it, because then
// only level 0 counts.
bool RevokedWithin(const std::vector<size_t>& revokedLevels, int32_t flags) {
  if ((flags & kFlagIssuerOnly) == 0) {
    return !revokedLevels.empty();
  }
  return std::ranges::find(revokedLevels, size_t{0}) != revokedLevels.end();
}

const char* ValidText(uint32_t code) {
  switch (code) {
    case KZ4ER_CERTIFICATE_QUALIFIED:
      return "Valid qualified certificate";
    case KZ4ER_OK:
      return "Valid non-qualified certificate";
    default:
      return "Possible internal error...";
  }
}

const char* NotValidText(uint32_t code) {
  switch (code) {
    case KZ4ER_INTERNAL_ERROR:
      return "Certificate verification - internal error";
    case KZ4ER_CERTIFICATE_NOT_FOUND:
      return "Certificate not found";
    case KZ4ER_CERTIFICATE_NOT_VALID_YET:
      return "Certificate not valid yet";
    case KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED:
      return "Certificate expired";
    case KZ4ER_CERTIFICATE_NOT_VALID_REVOKED:
      return "Certificate revoked";
    case KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD:
      return "Certificate on hold";
    case KZ4ER_NO_ISSUER_CERTIFICATE:
      return "Issuer not found";
    case KZ4ER_NO_VALID_CRL:
      return "Valid crl not found";
    default:
      return "Unknown certificate status-error";
  }
}

}  // namespace kz4::xades::status
